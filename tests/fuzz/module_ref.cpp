// Module references in their text form: the resolver's parse of a text (its
// bytes as UTF-8 and as UTF-16). A text it accepts is the one formatting the
// reference writes, but for the letter case of hexadecimal digits, and that
// parses to the same reference again; a refused text leaves the reference.
// Input: the text.
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "host/Modules.h"

using namespace zorvfuzz;

namespace {

bool sameReference(const host::MethodRef& a, const host::MethodRef& b) {
    return a.kind == b.kind && a.firstId == b.firstId && a.secondId == b.secondId && a.value == b.value &&
           a.version == b.version && a.ownerName == b.ownerName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto raw = bytesOf(data, size);
    for (const WString& text : {utf8(raw), utf16(raw)}) {
        host::MethodRef ref;
        ref.kind = 77;
        ref.ownerName = u"kept";
        if (!host::parseModuleRefText(text, ref)) {
            ZORV_FUZZ_CHECK(ref.kind == 77 && ref.ownerName == u"kept");
            continue;
        }
        ZORV_FUZZ_CHECK(ref.firstText.empty() && ref.secondText.empty());
        const WString formatted = host::formatModuleRefText(ref);
        ZORV_FUZZ_CHECK(formatted.size() == text.size() && formatted.equalsNoCase(text));
        host::MethodRef again;
        ZORV_FUZZ_CHECK(host::parseModuleRefText(formatted, again));
        ZORV_FUZZ_CHECK(sameReference(again, ref));
        ZORV_FUZZ_CHECK(host::formatModuleRefText(again) == formatted);
    }
    return 0;
}
