/*
 * Makes platform objects by class id through core::createObject; nothing is cached here and no
 * result is checked, so the caller must test for null. The text-stream variant overwrites whatever
 * its out parameter held, on failure too.
 */
#include "answers/PlatformObjects.h"

namespace zorvcore {

core::ComPtr<host::IHashCalculator> createHashCalculator() {
    return core::createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
}

core::ComPtr<core::IRandomAccessStream> getComponent(const core::Guid& clsid) {
    return core::createObject<core::IRandomAccessStream>(clsid);
}

core::ComPtr<host::IModuleIdResolver> getModuleIdResolver() {
    return core::createObject<host::IModuleIdResolver>(host::IModuleIdResolver::clsid);
}

void createTextStreamFactory(core::ComPtr<host::ITextStreamFactory>& factory) {
    factory = core::createObject<host::ITextStreamFactory>(host::ITextStreamFactory::clsid);
}

}  // namespace zorvcore
