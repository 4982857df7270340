// The JSON data-object reader over any text: it gives out a reader exactly
// when the text (a byte-order mark aside) is one JSON value nested at most
// kMaxDataReaderNesting deep, refuses every other text with
// json::JSONReaderException and nothing else escapes; the reader holds the
// text as it was sent.
// Input: the text.
#include <nlohmann/json.hpp>

#include "DataReaderServices.h"
#include "FuzzSupport.h"
#include "core/Streams.h"
#include "host/Login.h"

using namespace zorvfuzz;

namespace {

// How deep the accepted text nests objects and arrays.
std::size_t depthOf(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const nlohmann::json& child : value) deepest = std::max(deepest, depthOf(child));
    return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    std::string_view text = bytesOf(data, size);
    auto* service = core::queryService<host::IDataReaderService>();
    ZORV_FUZZ_CHECK(service);
    const auto factory = service->getReaderFactory(u"application/json");
    ZORV_FUZZ_CHECK(factory);
    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), text);
    stream->seek(0);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The depth is measured only on texts nlohmann accepts shallow enough to walk.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    const bool json = !parsed.is_discarded();
    try {
        const auto reader = factory->openReader(stream.get(), nullptr, "utf-8", 0);
        ZORV_FUZZ_CHECK(json && depthOf(parsed) <= host::kMaxDataReaderNesting);
        ZORV_FUZZ_CHECK(reader && reader->getDocument() == text);
    } catch (const json::JSONReaderException&) {
        ZORV_FUZZ_CHECK(!json || depthOf(parsed) > host::kMaxDataReaderNesting);
    }
    return 0;
}
