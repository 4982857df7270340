/*
 * Checks the two parameter containers and the URL coding functions. ParamsWString reads and writes
 * connection strings of the form name=value; with quoting, while ParamMap splits a query string
 * and keeps its values undecoded. The URL tests then cover decoding and encoding on their own.
 * Both containers look names up without regard to case, but they treat repeated and empty names
 * differently, and the expected item lists fix those differences.
 */
#include <gtest/gtest.h>

#include "core/Params.h"

namespace {

using core::ParamMap;
using core::ParamsWString;
using core::WString;
using Items = std::vector<std::pair<WString, WString>>;

struct ConnectCase {
    const char* name;
    std::u16string text;
    Items items;
};

class ConnectString : public testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectString, Parses) { EXPECT_EQ(ParamsWString(GetParam().text).items(), GetParam().items); }

// Quotes protect separators and blanks, and a doubled quote inside them stands for one. Pairs
// without an equals sign or without a name are dropped. A quote that is never closed drops its
// pair and all that follows it: A=1;B="open;C=3 leaves only A. Names that differ only in case are
// duplicates, and the first value stays.
INSTANTIATE_TEST_SUITE_P(
    Params, ConnectString,
    testing::Values(
        ConnectCase{"plain", u"File=demo;Usr=admin;", {{u"File", u"demo"}, {u"Usr", u"admin"}}},
        ConnectCase{"noFinalSeparator", u"Srvr=host;Ref=base", {{u"Srvr", u"host"}, {u"Ref", u"base"}}},
        ConnectCase{"blanksTrimmed", u"  Usr = John Smith ; Pwd= x ", {{u"Usr", u"John Smith"}, {u"Pwd", u"x"}}},
        ConnectCase{"quoted", u"File=\"C:\\bases\\demo\";Zn=\" 5 \"", {{u"File", u"C:\\bases\\demo"}, {u"Zn", u" 5 "}}},
        ConnectCase{"quotedSeparator", u"Pwd=\"a;Usr=b\";Usr=c", {{u"Pwd", u"a;Usr=b"}, {u"Usr", u"c"}}},
        ConnectCase{"doubledQuotes", u"Usr=\"say \"\"hi\"\"\";", {{u"Usr", u"say \"hi\""}}},
        ConnectCase{"emptyValues", u"Usr=;Pwd=\"\"", {{u"Usr", u""}, {u"Pwd", u""}}},
        ConnectCase{"missingEquals", u"Usr;Pwd=x;junk", {{u"Pwd", u"x"}}},
        ConnectCase{"emptyName", u"=x;A=1", {{u"A", u"1"}}},
        ConnectCase{"firstWins", u"Usr=a;USR=b;usr=c", {{u"Usr", u"a"}}},
        ConnectCase{"unterminatedQuote", u"A=1;B=\"open;C=3", {{u"A", u"1"}}},
        ConnectCase{"textAfterQuote", u"A=\"x\" y;B=2", {{u"A", u"x"}, {u"B", u"2"}}},
        ConnectCase{"onlySeparators", u";;; ;", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Params, ConnectStringLookupIgnoresCase) {
    const ParamsWString params(u"Usr=admin;Pwd=secret");
    WString value;
    EXPECT_TRUE(params.get(u"usr", value));
    EXPECT_EQ(value, u"admin");
    EXPECT_TRUE(params.has(u"PWD"));
    EXPECT_FALSE(params.get(u"Zn", value));
    EXPECT_EQ(value, u"admin");  // untouched when absent
    EXPECT_EQ(params.value(u"Zn"), u"");
}

TEST(Params, ToStringCannotBeMadeToAddParameters) {
    ParamsWString params(u"Usr=a");
    params.set(u"Pwd", u"x\";Usr=evil;\"");
    // Replaces the value in place: the item keeps its first spelling, Usr, and its position before
    // Pwd.
    params.set(u"USR", u"b");
    const WString text = params.toString();
    // Every value is written in quotes and the quotes inside it are doubled, so x";Usr=evil;"
    // stays one value of Pwd. Without the doubling the text would close the value early and parse
    // as a second Usr.
    EXPECT_EQ(text, u"Usr=\"b\";Pwd=\"x\"\";Usr=evil;\"\"\";");
    const ParamsWString back(text);
    EXPECT_EQ(back.items(), params.items());
    EXPECT_EQ(back.value(u"Usr"), u"b");

    ParamsWString injected;
    injected.set(u"Ref", u"base;Usr=x");
    // A separator needs no doubling; the surrounding quotes are enough to keep it inside the value
    // of Ref.
    EXPECT_EQ(ParamsWString(injected.toString()).items(), (Items{{u"Ref", u"base;Usr=x"}}));
    injected.remove(u"ref");
    EXPECT_TRUE(injected.items().empty());
}

TEST(Params, QueryKeepsRawValuesAndOrder) {
    // Covers the edge cases in one query: the empty piece between && is skipped, flag without an
    // equals sign gets an empty value, and =v is kept under an empty name. Duplicates stay, unlike
    // in a connection string, and neither + nor %20 is decoded.
    const ParamMap map = ParamMap::fromQuery("cmd=get%20x&Name=a+b&&flag&cmd=second&e=&=v&u=%D0%9F");
    EXPECT_EQ(map.items(), (Items{{u"cmd", u"get%20x"},
                                  {u"Name", u"a+b"},
                                  {u"flag", u""},
                                  {u"cmd", u"second"},
                                  {u"e", u""},
                                  {u"", u"v"},
                                  {u"u", u"%D0%9F"}}));
    // A single lookup gives the first occurrence, while values() gives them all in query order.
    EXPECT_EQ(map.value(u"CMD"), u"get%20x");
    EXPECT_EQ(map.values(u"Cmd"), (std::vector<WString>{u"get%20x", u"second"}));
    // Starts non-empty to show that a parameter present without a value overwrites the output with
    // an empty string.
    WString value = u"old";
    EXPECT_TRUE(map.get(u"FLAG", value));
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(map.has(u"missing"));
}

TEST(Params, QueryConvertsUtf8BytesAsTheyAre) {
    // Raw bytes in the query are read as UTF-8, and a byte that is invalid there becomes U+FFFD.
    const ParamMap map = ParamMap::fromQuery("n=\xD0\x9F&bad=\xFF");
    EXPECT_EQ(map.value(u"n"), u"\u041F");
    EXPECT_EQ(map.value(u"bad"), u"\uFFFD");
    EXPECT_TRUE(ParamMap::fromQuery("").empty());
    EXPECT_TRUE(ParamMap::fromQuery("&&").empty());
}

TEST(Params, MapSetReplacesEveryOccurrence) {
    ParamMap map = ParamMap::fromQuery("a=1&A=2&b=3");
    // Both a and A go, and one item remains at the place of the first.
    map.set(u"a", u"9");
    EXPECT_EQ(map.items(), (Items{{u"a", u"9"}, {u"b", u"3"}}));
    map.set(u"c", u"4");
    map.remove(u"B");
    EXPECT_EQ(map.items(), (Items{{u"a", u"9"}, {u"c", u"4"}}));
}

struct DecodeCase {
    std::u16string text;
    bool plusIsSpace;
    std::u16string decoded;
};

class UrlDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecode, Decodes) { EXPECT_EQ(core::url_decode(GetParam().text, GetParam().plusIsSpace), GetParam().decoded); }

// A malformed escape stays as text and scanning goes on right after its percent sign, so %%41
// gives %A. Escaped bytes are gathered before they are read as UTF-8: %D0%9F is one letter, while
// %D0 alone is a replacement character.
INSTANTIATE_TEST_SUITE_P(
    Params, UrlDecode,
    testing::Values(DecodeCase{u"a%20b", true, u"a b"}, DecodeCase{u"a+b", true, u"a b"},
                    DecodeCase{u"a+b", false, u"a+b"}, DecodeCase{u"%2B", true, u"+"},
                    DecodeCase{u"%D0%9F%d1%80", true, u"\u041F\u0440"},
                    DecodeCase{u"100%", true, u"100%"}, DecodeCase{u"%4", true, u"%4"},
                    DecodeCase{u"%zz%41", true, u"%zzA"}, DecodeCase{u"%%41", true, u"%A"},
                    DecodeCase{u"%FF", true, u"\uFFFD"}, DecodeCase{u"%D0", true, u"\uFFFD"},
                    DecodeCase{u"\u041F%20", true, u"\u041F "}, DecodeCase{u"", true, u""}));

TEST(Params, DecodeBytesKeepsOctets) {
    // The length is given because the expected bytes begin with a NUL, which would end a plain
    // literal.
    EXPECT_EQ(core::url_decode_bytes("%00%FF+", true), std::string("\0\xFF ", 3));
    EXPECT_EQ(core::url_decode_bytes("a+b", false), "a+b");
}

TEST(Params, EncodeKeepsUnreservedOnly) {
    EXPECT_EQ(core::url_encode(u"AZaz09-._~"), u"AZaz09-._~");
    EXPECT_EQ(core::url_encode(u"a b&c=d/+%"), u"a%20b%26c%3Dd%2F%2B%25");
    EXPECT_EQ(core::url_encode(u"\u041F"), u"%D0%9F");
    const std::u16string sample = u"x y/\u00E9\U0001F600+%";
    // Plus signs need no special treatment on the way back, as the encoder writes a blank as %20
    // and a plus as %2B.
    EXPECT_EQ(core::url_decode(core::url_encode(sample), false), sample);
}

}  // namespace
