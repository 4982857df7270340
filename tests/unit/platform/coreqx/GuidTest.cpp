/*
 * Checks the GUID type of core: parsing from narrow and wide text, formatting, creation and the
 * 16-byte binary form. Most tests compare with one sample parsed at compile time, and the
 * malformed cases also require that a failed parse leaves its output alone.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/Guid.h"

namespace {

constexpr core::Guid kSample = core::guid("1EA7822A-7478-44E2-A3B5-F3A33134D141");

TEST(Guid, TextFormIsLowerCaseWithoutBraces) {
    EXPECT_EQ(core::to_string(kSample), u"1ea7822a-7478-44e2-a3b5-f3a33134d141");
    EXPECT_EQ(core::to_string(core::kNullGuid), u"00000000-0000-0000-0000-000000000000");
}

TEST(Guid, AcceptedForms) {
    // Hex digits may have either case, even mixed, and one matching pair of braces is allowed.
    // Narrow and wide parsers must agree.
    for (std::string_view text : {"1ea7822a-7478-44e2-a3b5-f3a33134d141", "1EA7822A-7478-44E2-A3B5-F3A33134D141",
                                  "{1ea7822A-7478-44e2-A3B5-f3a33134d141}"}) {
        core::Guid narrow, wide;
        EXPECT_TRUE(core::from_string(text, narrow)) << text;
        EXPECT_TRUE(core::from_string(core::WString::fromUtf8(text), wide)) << text;
        EXPECT_EQ(narrow, kSample);
        EXPECT_EQ(wide, kSample);
    }
}

TEST(Guid, MalformedTextsLeaveOutUnchanged) {
    const std::string_view malformed[] = {
        "",
        "1ea7822a74784 4e2a3b5f3a33134d141",
        "1ea7822a-7478-44e2-a3b5-f3a33134d14",     // short
        "1ea7822a-7478-44e2-a3b5-f3a33134d1411",   // long
        "1ea7822a_7478-44e2-a3b5-f3a33134d141",    // wrong separator
        "1ea7822a-7478-44e2-a3b5-f3a33134d14g",    // not hex
        "{1ea7822a-7478-44e2-a3b5-f3a33134d141",   // one brace
        "(1ea7822a-7478-44e2-a3b5-f3a33134d141)",  // other brackets
        "1ea7822a7478-44e2-a3b5-f3a33134d141--",   // dash misplaced
    };
    const core::Guid before = core::guid("00112233-4455-6677-8899-aabbccddeeff");
    for (std::string_view text : malformed) {
        // Preset to a recognisable value, so that a parser writing digits before it finds the
        // error is noticed.
        core::Guid narrow = before, wide = before;
        EXPECT_FALSE(core::from_string(text, narrow)) << text;
        EXPECT_FALSE(core::from_string(core::WString::fromUtf8(text), wide)) << text;
        EXPECT_EQ(narrow, before) << text;
        EXPECT_EQ(wide, before) << text;
    }
    // A non-ASCII character whose low byte is a hex digit must not pass.
    core::Guid wide = before;
    std::u16string text = u"1ea7822a-7478-44e2-a3b5-f3a33134d141";
    // U+0131 has the low byte 0x31, the code of '1', which is the very digit it replaces. A parser
    // that narrowed characters to 8 bits would accept the text.
    text[0] = char16_t(0x0131);
    EXPECT_FALSE(core::from_string(text, wide));
    EXPECT_EQ(wide, before);
}

TEST(Guid, CreatedUuidsAreVersion4AndRoundTrip) {
    std::set<core::Guid> seen;
    for (int i = 0; i < 32; ++i) {
        const core::Guid g = core::create_UUID();
        // The high half of byte 6 holds the version. The top two bits of byte 8 must be 10, the
        // variant: 0xA3 & 0xC0 gives 0x80.
        EXPECT_EQ(g.bytes[6] >> 4, 4);
        EXPECT_EQ(g.bytes[8] & 0xC0, 0x80);
        core::Guid back;
        ASSERT_TRUE(core::from_string(core::to_string(g), back));
        EXPECT_EQ(back, g);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST(Guid, BinaryFormIsTheSixteenBytes) {
    const core::NString binary = core::to_binary(kSample);
    ASSERT_EQ(binary.size(), 16u);
    // The bytes follow the order of the text, 1E first and 41 last; the leading field is not
    // stored in little-endian order.
    EXPECT_EQ(static_cast<unsigned char>(binary[0]), 0x1E);
    EXPECT_EQ(static_cast<unsigned char>(binary[15]), 0x41);
}

}  // namespace
