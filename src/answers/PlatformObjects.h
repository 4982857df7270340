// Platform objects that the servers make for one use: the hash calculator,
// the module-id resolver and components created by class id.
#pragma once
#include "core/Component.h"
#include "core/Streams.h"
#include "host/Files.h"
#include "host/Modules.h"
#include "host/Services.h"

namespace zorvcore {

core::ComPtr<host::IHashCalculator> createHashCalculator();
// A new platform component of the class that offers a random-access stream
// (the platform's memory stream, for one); null when the class has none.
core::ComPtr<core::IRandomAccessStream> getComponent(const core::Guid& clsid);
// A new module-id resolver of the application runtime, owned by the caller;
// null without a current process or when the class cannot be made.
core::ComPtr<host::IModuleIdResolver> getModuleIdResolver();
// A new text-stream object of the platform, not yet opened; empty when the
// process refuses it.
void createTextStreamFactory(core::ComPtr<host::ITextStreamFactory>& factory);

}  // namespace zorvcore
