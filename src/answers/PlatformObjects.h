// Platform objects that the servers make for one use: the hash calculator
// and components created by class id.
#pragma once
#include "core/Component.h"
#include "core/Streams.h"
#include "host/Services.h"

namespace zorvcore {

core::ComPtr<host::IHashCalculator> createHashCalculator();
// A new platform component of the class that offers a random-access stream
// (the platform's memory stream, for one); null when the class has none.
core::ComPtr<core::IRandomAccessStream> getComponent(const core::Guid& clsid);

}  // namespace zorvcore
