// The Range header of downloads: whatever the value and the file's size, a
// served range lies inside the file and is never empty, and a value that does
// not start with "bytes=" is refused.
// Input: the file's size (a decimal) on the first line, the header value after it.
#include <charconv>

#include "FuzzSupport.h"
#include "servers/shared/FileDownloadAnswer.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fields(bytesOf(data, size), 2);
    std::uint64_t total = 0;
    std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), total);
    zorvcore::ByteRange range;
    const auto result = zorvcore::parseByteRange(parts[1], total, range);
    if (!parts[1].starts_with("bytes=")) ZORV_FUZZ_CHECK(result == zorvcore::ByteRangeResult::kMalformed);
    if (result == zorvcore::ByteRangeResult::kSatisfiable) {
        ZORV_FUZZ_CHECK(range.length >= 1);
        ZORV_FUZZ_CHECK(range.first < total);
        ZORV_FUZZ_CHECK(range.length <= total - range.first);
    }
    return 0;
}
