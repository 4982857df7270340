// The pieces of the root commands that need no infobase: the agent's
// platform codes, the about window's compression texts, the entity tags of
// the type system, the standard pictures.
#include <gtest/gtest.h>

#include <array>

#include "answers/HexDigest.h"
#include "servers/root/DistributionCommands.h"
#include "servers/root/PictureCommands.h"
#include "servers/root/SessionCommands.h"

using namespace zorvcore;

TEST(RootCommandPiecesTest, AgentPlatformCodes) {
    // Case does not matter: "win64" and "WIN64" are both 1. "linux i686 on x86_64" contains both
    // Linux names and must give 2, not the 3 of "Linux x86_64".
    struct Case {
        const char16_t* os;
        bool known;
        std::int32_t code;
    } cases[] = {
        {u"Win32", true, 0},        {u"win64", true, 1},         {u"WIN64", true, 1},
        {u"Linux i686", true, 2},   {u"linux i686 on x86_64", true, 2}, {u"Linux x86_64", true, 3},
        {u"MacIntel", true, 5},     {u"MacPPC", false, 0},       {u"", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t code = -1;
        EXPECT_EQ(DistributionCommands::agentPlatformCode(c.os, code), c.known) << WString(c.os).toUtf8();
        // For an unknown system only the false result is promised, so the code is not looked at.
        if (c.known) {
            EXPECT_EQ(code, c.code) << WString(c.os).toUtf8();
        }
    }
}

TEST(RootCommandPiecesTest, TrafficCompressionLevels) {
    for (std::int32_t level : {1, 2}) {
        // The text is filled beforehand to tell the two outcomes apart: levels 1 and 2 empty it
        // and return true, while -1 and 5 return false and leave it as it was.
        WString text = u"set by the runtime";
        EXPECT_TRUE(SessionCommands::trafficCompressionText(level, text));
        EXPECT_TRUE(text.empty()) << level;
    }
    for (std::int32_t level : {-1, 5}) {
        WString text = u"set by the runtime";
        EXPECT_FALSE(SessionCommands::trafficCompressionText(level, text));
        EXPECT_EQ(text, u"set by the runtime") << level;
    }
}

TEST(RootCommandPiecesTest, EntityTagIsTheDigestInHexHighNibbleFirst) {
    std::array<std::uint8_t, 16> digest{};
    // Only the two ends are set. 0xA5 at the front shows the order of bytes and nibbles, and 0x0F
    // at the end shows that a leading zero is kept as "0f".
    digest[0] = 0xA5;
    digest[15] = 0x0F;
    EXPECT_EQ(hexDigest(digest).toUtf8(), "a500000000000000000000000000000f");
}

TEST(RootCommandPiecesTest, StandardPicturesInOrder) {
    const auto& pictures = PictureCommands::standardPictures();
    // An ASSERT, because the indexes below are valid only if the list has its full length. The
    // places checked are fixed, so a picture inserted or moved before them fails the test.
    ASSERT_EQ(pictures.size(), 33u);
    EXPECT_EQ(pictures.front().url().toString(), u"qelres://coreqx/check.zip");
    EXPECT_EQ(pictures[11].url().toString(), u"qelres://core/ncpager.zip");
    EXPECT_EQ(pictures[14].url().toString(), u"qelres://DataCompositionComponent/fields.zip");
    EXPECT_EQ(pictures.back().url().toString(), u"qelres://FormsComponent/_messageLostWiFi.zip");
    for (const auto& picture : pictures) EXPECT_EQ(picture.kind(), core::QelPicture::kResource);
}
