// The JSON data-object reader over any text: it gives out a reader exactly
// when the JSON component's reader (the same bounds of nesting, far wider
// of size than an input) takes the text, refuses every other text with
// json::JSONReaderException and nothing else escapes; the reader holds the
// text as it was sent, a byte-order mark aside.
// Input: the text.
#include "DataReaderServices.h"
#include "FuzzSupport.h"
#include "core/Streams.h"
#include "host/Login.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    std::string_view text = bytesOf(data, size);
    auto* service = core::queryService<host::IDataReaderService>();
    ZORV_FUZZ_CHECK(service);
    const auto factory = service->getReaderFactory(u"application/json");
    ZORV_FUZZ_CHECK(factory);
    const auto stream = streamOf(text);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::pair<json::JsonTokenType, WString>> tokens;
    // The component takes a text of white space alone as no tokens; the reader wants a value.
    const bool json = text.find_first_not_of(" \t\r\n") != std::string_view::npos && readJsonTokens(text, tokens);
    try {
        const auto reader = factory->openReader(stream.get(), nullptr, "utf-8", 0);
        ZORV_FUZZ_CHECK(json);
        ZORV_FUZZ_CHECK(reader && reader->getDocument() == text);
    } catch (const json::JSONReaderException&) {
        ZORV_FUZZ_CHECK(!json);
    }
    return 0;
}
