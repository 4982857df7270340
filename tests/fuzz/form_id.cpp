// Form identifiers in their text form: the converter's parse of a text (its
// bytes as UTF-8 and as UTF-16). A text it accepts is exactly the one
// formatting writes and parses to the same identifier again; a refused text
// leaves the identifier.
// Input: the text.
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "host/Forms.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto raw = bytesOf(data, size);
    for (const WString& text : {utf8(raw), utf16(raw)}) {
        host::CompositeID id;
        id.type = 77;
        id.flag = false;
        if (!host::parseFormIdText(text, id)) {
            ZORV_FUZZ_CHECK(id.type == 77 && !id.flag && id.objectId.isNull());
            continue;
        }
        ZORV_FUZZ_CHECK(id.texts == nullptr);
        const WString formatted = host::formatFormIdText(id);
        ZORV_FUZZ_CHECK(formatted == text);
        host::CompositeID again;
        ZORV_FUZZ_CHECK(host::parseFormIdText(formatted, again));
        ZORV_FUZZ_CHECK(again.type == id.type && again.objectId == id.objectId && again.flag == id.flag);
    }
    return 0;
}
