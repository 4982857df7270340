// Stand-ins of the platform services that session debugging uses beside the
// debug components: the application's properties, the debug port-range
// service and the platform's XML reader class. The debug components
// themselves (target registration, TCP and HTTP debug services, debugger
// connections, the relay) are not part of this platform: nothing stands in
// for them, so their lookups find nothing.
#pragma once
#include "HostProcess.h"
#include "components/DebugBase.h"
#include "core/ConfigFiles.h"

namespace host {

core::ComPtr<core::IApplicationProperties> createApplicationProperties();
core::ComPtr<debugbase::IDebugPortRangeService> createDebugPortRangeService();
// Instance creator of the XML reader class (core::IXmlStreamReader::clsid).
core::Result createPlatformXmlReader(core::IUnknown* outer, const core::Guid& iid, void** out);

// Publishes the application properties and the port-range service.
void registerDebugSupportServices(HostProcess& process);

}  // namespace host
