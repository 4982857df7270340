// The text of a save request: whatever its bytes and charset, reading it
// stops at the first empty line and joins the lines without their ends, and
// its fields never hold a separator of items, nor a key one of values.
// Input: the charset on the first line, then the body.
#include "FuzzSupport.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "servers/root/DocumentData.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const auto parts = fields(bytesOf(data, size), 2);
    core::NString charset(parts[0]);
    if (!core::isKnownEncoding(charset)) charset = core::NString("utf-8");
    const auto body = streamOf(parts[1]);
    core::WString text;
    try {
        core::InputFileStream in(body.get(), charset, false);
        text = in.readUntilEmptyLine(1u << 20);
    } catch (const core::Exception&) {
        return 0;
    }
    ZORV_FUZZ_CHECK(text.find_first_of(u"\r\n") == core::WString::npos);
    for (const auto& [key, value] : zorvcore::parseDocumentFields(text)) {
        ZORV_FUZZ_CHECK(key.find_first_of(u"\f\b") == core::WString::npos);
        ZORV_FUZZ_CHECK(value.find_first_of(u"\f\b") == core::WString::npos);
    }
    return 0;
}
