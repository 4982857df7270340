// Path segments and path joins, over any path a request may carry: the
// iterator yields exactly the non-empty runs between '/' separators, in
// order, its views stay inside the path, and it stays exhausted; the joins
// always make an absolute path.
// Input: the path, then (after a line feed) the second part of a join.
#include "FuzzSupport.h"
#include "answers/PathJoin.h"
#include "answers/PathSegmentIterator.h"

using namespace zorvfuzz;

namespace {

std::vector<WString> expectedSegments(const WString& path) {
    std::vector<WString> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find(u'/', start);
        if (slash == WString::npos) slash = path.size();
        if (slash > start) out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

void checkSegments(const WString& path) {
    const std::vector<WString> expected = expectedSegments(path);
    zorvcore::PathSegmentIterator it(path);
    std::vector<WString> seen;
    const std::u16string_view whole(path);
    while (it.next()) {
        ZORV_FUZZ_CHECK(seen.size() < expected.size());
        const std::u16string_view segment = it.segment();
        ZORV_FUZZ_CHECK(!segment.empty());
        ZORV_FUZZ_CHECK(segment.find(u'/') == std::u16string_view::npos);
        // segment, rest and remainder are views of the path itself.
        ZORV_FUZZ_CHECK(segment.data() >= whole.data());
        ZORV_FUZZ_CHECK(segment.data() + segment.size() <= whole.data() + whole.size());
        ZORV_FUZZ_CHECK(it.rest().starts_with(segment));
        ZORV_FUZZ_CHECK(it.remainder().empty() || it.remainder().front() == u'/');
        seen.emplace_back(it.segmentText());
    }
    ZORV_FUZZ_CHECK(seen == expected);
    ZORV_FUZZ_CHECK(!it.next());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = bytesOf(data, size);
    const auto parts = fields(input, 2);
    const WString path = utf8(parts[0]), other = utf8(parts[1]);

    checkSegments(path);
    checkSegments(utf16(input));

    const WString joined = zorvcore::joinPath(path, other);
    ZORV_FUZZ_CHECK(joined.startsWith(u"/"));
    WString appended = path;
    zorvcore::appendPathSegment(appended, other);
    ZORV_FUZZ_CHECK(appended.startsWith(path));
    ZORV_FUZZ_CHECK(appended.endsWith(other));
    checkSegments(joined);
    checkSegments(appended);
    return 0;
}
