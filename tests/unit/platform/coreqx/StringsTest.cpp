/*
 * Checks the string types and helpers: conversion between UTF-8 and UTF-16, trimming, case
 * mapping, comparison, and numbers to and from text. The conversion tests use tables, one for
 * valid text that must survive both directions and one for invalid bytes that must turn into
 * replacement characters. No conversion fails on bad input here, so the tables state exactly what
 * comes out instead.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/Strings.h"

using core::WString;

namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

class Utf8RoundTrip : public testing::TestWithParam<Utf8Case> {};

// Tests both directions separately against the table, so two errors that cancel each other out
// cannot pass.
TEST_P(Utf8RoundTrip, DecodesAndEncodesBack) {
    const auto& c = GetParam();
    EXPECT_EQ(WString::fromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(WString(c.utf16).toUtf8(), c.utf8);
}

// The length limits of the encoding are covered: U+FFFF still fits three bytes and one unit, while
// U+1F600 takes four bytes and two units. The text with a NUL is built with its length, as a plain
// literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Strings, Utf8RoundTrip,
    testing::Values(Utf8Case{"empty", "", u""}, Utf8Case{"ascii", "Usr=admin", u"Usr=admin"},
                    Utf8Case{"latin1", "caf\xC3\xA9", u"caf\u00E9"},
                    Utf8Case{"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
                    Utf8Case{"threeByteMax", "\xEF\xBF\xBF", u"\uFFFF"},
                    Utf8Case{"surrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    Utf8Case{"highestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                    Utf8Case{"embeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    std::string utf8;
    std::u16string expected;
};

class Utf8Invalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(Utf8Invalid, BecomesReplacementCharacter) {
    EXPECT_EQ(WString::fromUtf8(GetParam().utf8), GetParam().expected);
}

// The number of replacement characters is part of the rule. A sequence cut short gives one for its
// valid beginning: E2 82 at the end gives one, and after F0 9F 98 the x is kept. Bytes that can
// never form a character give one each: 80 may not follow E0, so E0 80 AF gives three.
INSTANTIATE_TEST_SUITE_P(
    Strings, Utf8Invalid,
    testing::Values(InvalidCase{"loneContinuation", "a\x80z", u"a\uFFFDz"},
                    InvalidCase{"invalidLead", "\xFF\xFE", u"\uFFFD\uFFFD"},
                    InvalidCase{"overlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                    InvalidCase{"overlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                    InvalidCase{"encodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    InvalidCase{"aboveMaximum", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    InvalidCase{"truncatedAtEnd", "ab\xE2\x82", u"ab\uFFFD"},
                    InvalidCase{"truncatedBeforeAscii", "\xF0\x9F\x98x", u"\uFFFDx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Strings, UnpairedSurrogatesEncodeAsReplacement) {
    // The high half is followed by a letter and the low half has nothing before it, so each is
    // replaced alone.
    const WString text(std::u16string{u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)});
    // The literal is split because the b would otherwise be read as another digit of the hex
    // escape.
    EXPECT_EQ(text.toUtf8(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// Bytes above 7F are not taken as Latin-1: E9 gives a replacement character, not an accented
// letter.
TEST(Strings, FromAsciiReplacesEightBitBytes) { EXPECT_EQ(WString::fromAscii("ok\xE9"), u"ok\uFFFD"); }

TEST(Strings, BlankAndTrim) {
    EXPECT_TRUE(WString().isBlank());
    // The no-break space U+00A0 counts as blank too.
    EXPECT_TRUE(WString(u" \t\r\n\u00A0").isBlank());
    EXPECT_FALSE(WString(u"  x ").isBlank());
    EXPECT_EQ(WString(u" \t value \n").trimmed(), u"value");
    EXPECT_EQ(WString(u"   ").trimmed(), u"");
    EXPECT_EQ(WString(u"a b").trimmed(), u"a b");
}

TEST(Strings, CaseMappingCoversLatinAndCyrillic) {
    // U+00D7, the multiplication sign, lies among the capital letters of Latin-1 but has no lower
    // case, so it must stay. U+00F7 is its counterpart in the next check, where U+00FF also maps
    // outside Latin-1, to U+0178.
    EXPECT_EQ(WString(u"AbC\u00C9\u00D7\u0401\u042F").toLower(), u"abc\u00E9\u00D7\u0451\u044F");
    EXPECT_EQ(WString(u"abc\u00E9\u00F7\u0451\u044F\u00FF").toUpper(), u"ABC\u00C9\u00F7\u0401\u042F\u0178");
    EXPECT_TRUE(WString(u"\u041F\u0420\u0418\u0432\u0435\u0442").equalsNoCase(u"\u043F\u0440\u0438\u0412\u0415\u0422"));
    EXPECT_FALSE(WString(u"abc").equalsNoCase(u"abcd"));
    EXPECT_TRUE(core::NString("Content-Type").equalsNoCase("content-type"));
}

TEST(Strings, ComparisonsAreThreeWay) {
    EXPECT_EQ(core::compare(u"abc", u"abc"), 0);
    EXPECT_LT(core::compare(u"abc", u"abd"), 0);
    EXPECT_GT(core::compare(u"abc", u"ab"), 0);
    // Case-sensitive order goes by code value, and A (0x41) comes before a (0x61).
    EXPECT_LT(core::compare(u"ABC", u"abc"), 0);
    EXPECT_EQ(core::compareNoCase(u"ABC", u"abc"), 0);
    // The shorter text comes first when it is the beginning of the other, whatever the case.
    EXPECT_LT(core::compareNoCase(u"ab", u"ABC"), 0);
    EXPECT_GT(core::compareNoCase(u"b", u"A"), 0);
    EXPECT_EQ(core::compareNoCase(std::string_view("Host"), std::string_view("HOST")), 0);
    // Bytes compare as unsigned values; as a signed char C3 would be negative and sort before the
    // letter.
    EXPECT_LT(core::compareNoCase(std::string_view("a"), std::string_view("\xC3")), 0);
}

TEST(Strings, NumberTexts) {
    // Written as a subtraction because 9223372036854775808 does not fit a long long, so the
    // smallest value cannot be given as one literal.
    EXPECT_EQ(core::toWString(std::int64_t{-9223372036854775807LL - 1}), u"-9223372036854775808");
    EXPECT_EQ(core::toWString(std::uint64_t{18446744073709551615ULL}), u"18446744073709551615");
    EXPECT_EQ(core::toWString(0), u"0");
}

struct TolCase {
    std::u16string text;
    long value;
    std::size_t consumed;
};

class StringTol : public testing::TestWithParam<TolCase> {};

TEST_P(StringTol, ReadsLeadingNumber) {
    // A value no case expects, so a count that is never written is noticed.
    std::size_t consumed = 99;
    EXPECT_EQ(core::string_tol(GetParam().text, &consumed), GetParam().value);
    EXPECT_EQ(consumed, GetParam().consumed);
}

// Blanks and a sign count as consumed only if digits follow: "  -17x" gives 5, but "-" and "  "
// give 0. A number too large is clamped and still consumed to its end, here all 20 characters.
INSTANTIATE_TEST_SUITE_P(Strings, StringTol,
                         testing::Values(TolCase{u"42", 42, 2}, TolCase{u"  -17x", -17, 5}, TolCase{u"+8", 8, 2},
                                         TolCase{u"", 0, 0}, TolCase{u"abc", 0, 0}, TolCase{u"-", 0, 0},
                                         TolCase{u"  ", 0, 0},
                                         TolCase{u"99999999999999999999", LONG_MAX, 20},
                                         TolCase{u"-9223372036854775808", LONG_MIN, 20}));

}  // namespace
