#include "answers/PlatformObjects.h"

namespace zorvcore {

core::ComPtr<host::IHashCalculator> createHashCalculator() {
    return core::createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
}

core::ComPtr<core::IRandomAccessStream> getComponent(const core::Guid& clsid) {
    return core::createObject<core::IRandomAccessStream>(clsid);
}

}  // namespace zorvcore
