// The list of files of an archive: whatever the text, the reader answers a
// list or false (or the token reader's own exception), and every entry it
// answers has a name and a location.
// Input: the "files" parameter as it stands in the URL.
#include "FuzzSupport.h"
#include "core/Exception.h"
#include "servers/shared/FilesArchive.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    zorvcore::FileEntryList entries;
    bool read = false;
    try {
        read = zorvcore::deserializeMessage(utf8(bytesOf(data, size)), entries);
    } catch (const core::Exception&) {
        return 0;
    }
    if (!read) return 0;
    for (const auto& entry : entries) {
        ZORV_FUZZ_CHECK(entry);
        WString name, location;
        entry->getFields(name, location);
        ZORV_FUZZ_CHECK(!name.empty() && !location.empty());
    }
    return 0;
}
