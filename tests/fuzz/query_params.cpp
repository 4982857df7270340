// Query strings and URL encoding: the ParamMap split of a raw query (names
// and values kept as they stand), its lookups, percent-decoding of texts and
// bytes, and encoding that decodes back to the text.
// Input: the raw query.
#include "FuzzSupport.h"
#include "core/Params.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto raw = bytesOf(data, size);
    const core::ParamMap params = core::ParamMap::fromQuery(raw);
    ZORV_FUZZ_CHECK(params.size() <= raw.size());
    for (const auto& [name, value] : params.items()) {
        // The first occurrence of a name answers a lookup; values() has them all in order.
        WString first;
        ZORV_FUZZ_CHECK(params.get(name, first));
        const std::vector<WString> all = params.values(name);
        ZORV_FUZZ_CHECK(!all.empty() && all.front() == first);
        ZORV_FUZZ_CHECK(params.value(name) == first);

        for (bool plusIsSpace : {true, false}) {
            core::url_decode(value, plusIsSpace);
            core::url_decode_bytes(value.toUtf8(), plusIsSpace);
            core::url_decode(name, plusIsSpace);
        }
    }

    // Encoding keeps only unreserved characters, and decodes back to the text
    // (as its UTF-8 reads: invalid input is already U+FFFD).
    for (const WString& text : {utf8(raw), utf16(raw)}) {
        const WString encoded = core::url_encode(text);
        for (char16_t c : encoded) ZORV_FUZZ_CHECK(c < 0x80 && c != u'&' && c != u'=' && c != u'+' && c != u'/');
        const WString readable = WString::fromUtf8(text.toUtf8());
        ZORV_FUZZ_CHECK(core::url_decode(encoded) == readable);
        ZORV_FUZZ_CHECK(core::url_decode(encoded, false) == readable);
        ZORV_FUZZ_CHECK(core::url_decode_bytes(encoded.toUtf8()) == text.toUtf8());
    }

    // A map built up by set and remove keeps one entry per name.
    core::ParamMap edited = params;
    for (const auto& [name, value] : params.items()) edited.set(name, value);
    for (const auto& [name, value] : edited.items()) ZORV_FUZZ_CHECK(edited.values(name).size() == 1);
    for (const auto& [name, value] : params.items()) edited.remove(name);
    ZORV_FUZZ_CHECK(edited.empty());
    return 0;
}
