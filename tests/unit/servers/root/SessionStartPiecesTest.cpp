// The pieces of a session start and of the root commands that need no
// infobase: form fields, distribution locations, client addresses, platform
// codes, entity tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "servers/root/PontrelInfoBaseServerImpl.h"
#include "TestObjects.h"
#include "core/Guid.h"

using namespace zorvcore;
using zorvtest::FakeHttpRequest;

// Checks the functions behind login, distribution locations, client addresses and platform codes
// with plain inputs, without a server or an infobase. The form and code tests are tables of input
// and result. The distribution tests need surroundings: their fixture points ZORV_CONFIG_DIR at a
// directory of its own, writes conf.cfg there and passes headers in through a FakeHttpRequest, so
// that getDistributiveLocations() can be seen choosing between the two sources.
TEST(LoginFormTest, FieldsAreDecodedAndMatchedWithoutRegardToCase) {
    struct Case {
        // The line is split before it is decoded: in usr=a%26b the escaped ampersand stays inside
        // the value, which becomes "a&b". A plus is a space and %2B a plus. Unescaped spaces
        // around names and values are dropped, empty parts between ampersands are skipped, the
        // last of two equal names wins, and pwd without an equals sign gives an empty password.
        const char* line;
        const char* user;
        const char* password;
    } cases[] = {
        {"usr=clerk+one&pwd=p%2Bq", "clerk one", "p+q"},
        {"USR=clerk+one&&PWD=p%2Bq&", "clerk one", "p+q"},
        {"&usr = clerk+one &pwd= p%2Bq ", "clerk one", "p+q"},
        {"usr=a%26b&pwd=x", "a&b", "x"},
        {"usr=first&usr=second&pwd", "second", ""},
        {"usr=%D0%9A%D0%BB%D0%B5%D1%80%D0%BA&pwd=", "Клерк", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const LoginFormFields fields = parseLoginForm(c.line);
        EXPECT_EQ(fields.user.toUtf8(), c.user) << c.line;
        EXPECT_EQ(fields.password.toUtf8(), c.password) << c.line;
    }
}

TEST(LoginFormTest, SwitchesAndSettings) {
    // The connection speed is translated, not copied: ON gives low and Off gives normal, in any of
    // these spellings, while a word like maybe leaves it empty. The zone stays text.
    LoginFormFields f = parseLoginForm("lowclientconnectionspeed=ON&trmes=0&launchparameter=run&systemlanguage=de"
                                       "&localecode=fr&zone=7");
    EXPECT_EQ(f.connectionSpeed, u"low");
    EXPECT_TRUE(f.trmes) << "presence sets the flag whatever its value";
    EXPECT_EQ(f.launchParameter, u"run");
    EXPECT_EQ(f.systemLanguage, u"de");
    EXPECT_EQ(f.localeCode, u"fr");
    EXPECT_EQ(f.zone, u"7");
    EXPECT_EQ(parseLoginForm("lowclientconnectionspeed=Off").connectionSpeed, u"normal");
    EXPECT_EQ(parseLoginForm("lowclientconnectionspeed=maybe").connectionSpeed, u"");
    EXPECT_FALSE(parseLoginForm("usr=x").trmes);
}

TEST(NextQuerySegmentTest, SkipsEmptyRuns) {
    // The string must outlive cursor and segment, which are views into it; the loop copies each
    // segment out. The trailing ampersand adds no empty entry at the end.
    const std::u16string text = u"&&a=1&&b&";
    std::u16string_view cursor(text), segment;
    std::vector<std::u16string> seen;
    while (nextQuerySegment(cursor, segment)) seen.emplace_back(segment);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a=1", u"b"}));
}

namespace {

class DistributiveLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh id in the name keeps test runs at the same time out of each other's directory.
        directory = std::filesystem::temp_directory_path() / ("zorv-conf-" + core::to_string(core::create_UUID()).toUtf8());
        std::filesystem::create_directories(directory);
        // The variable belongs to the whole process. TearDown removes it before deleting the
        // directory, so that a later test is not sent to a path that is gone.
        setenv("ZORV_CONFIG_DIR", directory.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZORV_CONFIG_DIR");
        std::filesystem::remove_all(directory);
    }
    // Opening truncates the file, so each call replaces the former settings completely. The new
    // text counts for the next locations() call within the same test.
    void writeSettings(const std::string& text) { std::ofstream(directory / "conf.cfg") << text; }
    std::string locations(std::vector<std::pair<std::string, std::string>> headers, const char16_t* version) {
        FakeHttpRequest request;
        request.headers = std::move(headers);
        return getDistributiveLocations(&request, version).toUtf8();
    }
    std::filesystem::path directory;
};

}  // namespace

TEST_F(DistributiveLocationsTest, HeadersInTheirOrder) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        const char16_t* version;
        // The places are separated by semicolons and empty ones at the end are dropped. Windows 32
        // is first, Windows 64 second, MacOS64 third, LinuxDeb64 fifth and LinuxRpm64 seventh,
        // hence the six semicolons in "old32;;;;;;rpm". The Windows 64 place is filled from
        // version 8.3.9.1024 on and left out for 8.3.9.1023. The specific Windows32 header wins
        // over the 32 one, and text that is no version still yields the general location.
        const char* expected;
    } cases[] = {
        {{{"Ovra-distributiveWindows32", "w32"}, {"Ovra-distributive64", "w64"}}, u"8.3.9.1024", "w32;w64"},
        {{{"Ovra-distributiveWindows32", "w32"}, {"Ovra-distributive64", "w64"}}, u"8.3.9.1023", "w32"},
        {{{"Ovra-distributiveWindows64", "w64"}}, u"8.3.10.1", ";w64"},
        {{{"Ovra-distributiveWindows64", "w64"}}, u"8.3.9.1023", ""},
        {{{"Ovra-distributive32", "old32"}, {"Ovra-distributiveLinuxRpm64", "rpm"}}, u"8.3.19.1", "old32;;;;;;rpm"},
        {{{"Ovra-distributiveWindows32", "w32"}, {"Ovra-distributive32", "ignored"}}, u"8.3.19.1", "w32"},
        {{{"Ovra-distributive", "any"}, {"Ovra-distributiveMacOS64", "mac"}}, u"8.3.19.1", "any;;mac"},
        {{{"Ovra-distributiveLinuxDeb32", ""}}, u"8.3.19.1", ""},
        {{{"Ovra-distributive", "any"}}, u"not a version", "any"},
    };
    // A header that is present but empty is enough to shut these settings out: the LinuxDeb32 row
    // expects an empty result.
    writeSettings("PublishDistributiveLocation=never read when a header is present\n");
    for (const auto& c : cases) EXPECT_EQ(locations(c.headers, c.version), c.expected) << c.expected;
}

TEST_F(DistributiveLocationsTest, PublicationSettingsWithoutHeaders) {
    // Covers the forms a line may take: a comment, spaces around the equals sign, and CR LF as
    // well as LF at the end.
    writeSettings("# distributions\nPublishDistributiveLocation32 = http://d/32\r\n"
                  "PublishDistributiveLocationWindows64=http://d/64\nPublishDistributiveLocationLinuxDeb64=http://d/deb\n");
    EXPECT_EQ(locations({}, u"8.3.19.1"), "http://d/32;http://d/64;;;http://d/deb");
    writeSettings("PublishDistributiveLocation=http://d/any\n");
    EXPECT_EQ(locations({}, u"8.3.19.1"), "http://d/any") << "the general location when both Windows ones are empty";
    EXPECT_EQ(locations({}, u"8.3.8.1"), "http://d/any");
    // No settings file means no locations, not an error.
    std::filesystem::remove(directory / "conf.cfg");
    EXPECT_EQ(locations({}, u"8.3.19.1"), "");
}

TEST(ClientAddressTest, ForwardedForIsKeptWhole) {
    FakeHttpRequest request;
    request.setHeader("X-Forwarded-For", "10.0.0.5, 10.0.0.1");
    EXPECT_EQ(getClientAddress(&request), u"10.0.0.5, 10.0.0.1");
}

TEST(RootCommandPiecesTest, AgentPlatformCodes) {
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
        // A value outside the table, so that a code left unset shows up. For names that are not
        // known only the return value is compared; the 0 in those rows is a filler.
        std::int32_t code = -1;
        EXPECT_EQ(agentPlatformCode(c.os, code), c.known) << WString(c.os).toUtf8();
        if (c.known) {
            EXPECT_EQ(code, c.code) << WString(c.os).toUtf8();
        }
    }
}

TEST(RootCommandPiecesTest, TrafficCompressionLevels) {
    // The return value tells whether the level is known. Levels 1 and 2 clear the text that was
    // there, while an unknown level must leave it untouched.
    for (std::int32_t level : {1, 2}) {
        WString text = u"set by the runtime";
        EXPECT_TRUE(trafficCompressionText(level, text));
        EXPECT_TRUE(text.empty()) << level;
    }
    for (std::int32_t level : {-1, 5}) {
        WString text = u"set by the runtime";
        EXPECT_FALSE(trafficCompressionText(level, text));
        EXPECT_EQ(text, u"set by the runtime") << level;
    }
}

TEST(RootCommandPiecesTest, EntityTagIsTheDigestInHexHighNibbleFirst) {
    std::array<std::uint8_t, 16> digest{};
    // 0xA5 has two different halves, so a swapped order would give 5a. 0x0F in the last byte shows
    // that a leading zero is kept, as "0f".
    digest[0] = 0xA5;
    digest[15] = 0x0F;
    EXPECT_EQ(digestEntityTag(digest).toUtf8(), "a500000000000000000000000000000f");
}

TEST(RootCommandPiecesTest, StandardPicturesInOrder) {
    const auto& pictures = standardPictures();
    // An ASSERT, because the checks below index into the list.
    ASSERT_EQ(pictures.size(), 33u);
    EXPECT_EQ(pictures.front().url().toString(), u"qelres://coreqx/check.zip");
    EXPECT_EQ(pictures[11].url().toString(), u"qelres://core/ncpager.zip");
    EXPECT_EQ(pictures[14].url().toString(), u"qelres://DataCompositionComponent/fields.zip");
    EXPECT_EQ(pictures.back().url().toString(), u"qelres://FormsComponent/_messageLostWiFi.zip");
    for (const auto& picture : pictures) EXPECT_EQ(picture.kind(), core::QelPicture::kResource);
}
