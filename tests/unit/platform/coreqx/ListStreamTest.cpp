/*
 * Checks the writer and the reader of a brace-delimited text format, in which nested lists hold
 * numbers, quoted strings, GUIDs and booleans. The writer puts in the commas and tracks open
 * lists; the reader must be asked for values in the order they were written, and can skip single
 * values or the rest of a list. Malformed text has to raise core::Exception when it is read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/ListStream.h"

namespace {

using core::ListInStream;
using core::ListOutStream;

constexpr core::Guid kId = core::guid("5C3E0A1B-2D4F-4A6B-8C9D-0E1F2A3B4C5D");

TEST(ListStream, WritesTheBraceFormat) {
    ListOutStream out;
    out.beginList();
    out.writeU32(1);
    out.writeString(u"say \"hi\"");
    out.beginList();
    out.writeBool(true);
    out.writeBool(false);
    out.endList();
    out.beginList();
    out.endList();
    out.writeGuid(kId);
    out.writeI32(-5);
    out.endList();
    // A quote inside a string is doubled, booleans become 1 and 0, and an empty list is {}. The
    // caller writes no commas.
    EXPECT_EQ(out.text(), "{1,\"say \"\"hi\"\"\",{1,0},{},5c3e0a1b-2d4f-4a6b-8c9d-0e1f2a3b4c5d,-5}");
    // The outer list is already closed, so one more endList has nothing to match and raises.
    EXPECT_THROW(out.endList(), core::Exception);
}

TEST(ListStream, RoundTrip) {
    ListOutStream out;
    out.beginList();
    out.writeU32(std::numeric_limits<std::uint32_t>::max());
    out.writeI32(std::numeric_limits<std::int32_t>::min());
    out.writeI64(std::numeric_limits<std::int64_t>::min());
    out.writeU64(std::numeric_limits<std::uint64_t>::max());
    // Holds a non-ASCII letter and every character with a meaning in the format, so both the
    // encoding and the quoting must survive the trip.
    out.writeString(u"\u041F\"\"x,}{");
    out.writeString(u"");
    out.beginList();
    out.writeGuid(kId);
    out.endList();
    out.writeBool(true);
    out.endList();

    ListInStream in(out.text());
    in.beginList();
    EXPECT_EQ(in.readU32(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(in.readI32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(in.readI64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(in.readU64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(in.readString(), u"\u041F\"\"x,}{");
    EXPECT_EQ(in.readString(), u"");
    in.beginList();
    EXPECT_EQ(in.readGuid(), kId);
    EXPECT_TRUE(in.atListEnd());
    in.endList();
    EXPECT_FALSE(in.atListEnd());
    EXPECT_TRUE(in.readBool());
    EXPECT_TRUE(in.atListEnd());
    in.endList();
    // Outside all lists, the end of the text counts as the end.
    EXPECT_TRUE(in.atListEnd());
}

TEST(ListStream, EndListSkipsWhatIsLeft) {
    // After the 1 is read, endList has to pass a nested list, a string and the bare x to find the
    // matching brace. The braces inside "}" and "a""}" are text and must not be counted. The comma
    // after the list is then consumed before 7 is read.
    ListInStream in(" { 1 , {2,{\"}\",{}}}, \"a\"\"}\" ,x } , 7");
    in.beginList();
    EXPECT_EQ(in.readU32(), 1u);
    in.endList();
    EXPECT_EQ(in.readU32(), 7u);
    EXPECT_TRUE(in.atListEnd());
}

TEST(ListStream, SkipValue) {
    ListInStream in("{{1,{2}},\"t\",3,4}");
    in.beginList();
    // The three calls pass one value each: the whole list {1,{2}}, the string and the 3.
    in.skipValue();
    in.skipValue();
    in.skipValue();
    EXPECT_EQ(in.readU32(), 4u);
    in.endList();
}

struct MalformedCase {
    // Becomes part of the test's name, so it must be unique and consist of letters and digits
    // only.
    const char* name;
    const char* text;
    std::function<void(ListInStream&)> read;
};

class ListMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ListMalformed, Raises) {
    // Built outside EXPECT_THROW: the constructor has to accept any text, and the error may appear
    // only on reading.
    ListInStream in(GetParam().text);
    EXPECT_THROW(GetParam().read(in), core::Exception);
}

// Each case calls just enough readers to reach its defect. The overflow values are one above the
// limits, 2^32 for unsigned and 2^31 for signed. In skipUnterminatedList the quoted brace does not
// count, so of the two lists open within the skipped value only one is closed.
INSTANTIATE_TEST_SUITE_P(
    ListStream, ListMalformed,
    testing::Values(
        MalformedCase{"empty", "", [](ListInStream& in) { in.beginList(); }},
        MalformedCase{"notAList", "1", [](ListInStream& in) { in.beginList(); }},
        MalformedCase{"emptyList", "{}", [](ListInStream& in) { in.beginList(); in.readU32(); }},
        MalformedCase{"unterminated", "{1", [](ListInStream& in) { in.beginList(); in.readU32(); in.endList(); }},
        MalformedCase{"unterminatedNested", "{{1", [](ListInStream& in) { in.beginList(); in.endList(); }},
        MalformedCase{"missingComma", "{1 2}", [](ListInStream& in) { in.beginList(); in.readU32(); in.readU32(); }},
        MalformedCase{"doubleComma", "{1,,2}", [](ListInStream& in) { in.beginList(); in.readU32(); in.readU32(); }},
        MalformedCase{"negativeUnsigned", "{-1}", [](ListInStream& in) { in.beginList(); in.readU32(); }},
        MalformedCase{"u32Overflow", "{4294967296}", [](ListInStream& in) { in.beginList(); in.readU32(); }},
        MalformedCase{"i32Overflow", "{2147483648}", [](ListInStream& in) { in.beginList(); in.readI32(); }},
        MalformedCase{"textForNumber", "{\"1\"}", [](ListInStream& in) { in.beginList(); in.readI64(); }},
        MalformedCase{"listForNumber", "{{}}", [](ListInStream& in) { in.beginList(); in.readU64(); }},
        MalformedCase{"numberWithJunk", "{12ab}", [](ListInStream& in) { in.beginList(); in.readI32(); }},
        MalformedCase{"numberForText", "{1}", [](ListInStream& in) { in.beginList(); in.readString(); }},
        MalformedCase{"unterminatedText", "{\"abc", [](ListInStream& in) { in.beginList(); in.readString(); }},
        MalformedCase{"boolTwo", "{2}", [](ListInStream& in) { in.beginList(); in.readBool(); }},
        MalformedCase{"badGuid", "{5c3e0a1b-2d4f}", [](ListInStream& in) { in.beginList(); in.readGuid(); }},
        MalformedCase{"endWithoutList", "1", [](ListInStream& in) { in.endList(); }},
        MalformedCase{"skipPastEnd", "{}", [](ListInStream& in) { in.beginList(); in.skipValue(); }},
        MalformedCase{"skipUnterminatedList", "{{{\"}\"}", [](ListInStream& in) { in.beginList(); in.skipValue(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListStream, DeepNestingIsSkippedWithoutRecursion) {
    // A skip that called itself for each level would need 200000 nested calls and could exhaust
    // the stack; depth has to be counted instead. The 5 behind shows that the skip stopped at the
    // right brace.
    const std::string text = "{" + std::string(200000, '{') + std::string(200000, '}') + ",5}";
    ListInStream in(text);
    in.beginList();
    in.skipValue();
    EXPECT_EQ(in.readU32(), 5u);
    in.endList();
}

}  // namespace
