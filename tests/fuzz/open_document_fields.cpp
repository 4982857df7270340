// The fields that choose how an opened text is read: whatever the encoding
// term, name, locale, line separator and bytes, the text is read in an
// encoding the platform knows, or the choice is refused before reading.
// Input: encodingEnum, encodingName, locale and lineSeparator a line each, then the file.
#include "FuzzSupport.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "servers/root/DocumentEncoding.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const auto parts = fields(bytesOf(data, size), 5);
    const core::WString locale = zorvcore::documentLocale(utf8(parts[2]));
    const core::NString encoding = zorvcore::encodingOfCode(zorvcore::encodingCodeOfTerm(utf8(parts[0])), locale,
                                                            core::ansiCodePage(locale), utf8(parts[1]));
    ZORV_FUZZ_CHECK(!core::ansiCodePage(locale).empty() && !core::oemCodePage(locale).empty());
    if (!core::isKnownEncoding(encoding)) return 0;
    const auto file = streamOf(parts[4]);
    core::InputFileStream in(file.get(), encoding, true, parts[3].empty() ? core::kDefaultLineSeparator : parts[3]);
    try {
        in.readAll(1u << 20);
    } catch (const core::IllegalArgumentException&) {
        return 0;
    }
    ZORV_FUZZ_CHECK(core::isKnownEncoding(in.encoding()));
    return 0;
}
