// Stand-ins of the platform services that an infobase opened in-process
// calls (host/LocalInfoBase.h): the temporary-file host service, which puts
// the platform's temporary files into the host's directory, and the services
// and connection objects whose work the demo platform has no meaning for,
// which record their calls (IPlatformCallReports) and do nothing else.
#pragma once
#include "HostProcess.h"
#include "host/LocalInfoBase.h"

namespace host {

ComPtr<ITempFileHostService> createTempFileHostService();

// Publishes the services and registers the classes of the connection objects.
void registerLocalInfoBaseServices(HostProcess& process);

}  // namespace host
