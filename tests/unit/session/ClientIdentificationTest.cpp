// Who the client of a new seance is: the distribution locations a login
// hands it (headers, then the publication's settings), its network address
// (the front's X-Forwarded-For, else the connection's peer) and its client
// number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ConnectionBinding.h"
#include "RoadFixture.h"
#include "TestObjects.h"
#include "core/Guid.h"
#include "session/ClientIdentification.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// Every test gets a directory of its own, named with a fresh UUID, and ZORV_CONFIG_DIR points the
// code under test to it. The variable belongs to the whole process, so TearDown has to unset it;
// otherwise later tests would look for settings in a directory that is gone.
class DistributiveLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() / ("zorv-conf-" + core::to_string(core::create_UUID()).toUtf8());
        std::filesystem::create_directories(directory);
        setenv("ZORV_CONFIG_DIR", directory.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZORV_CONFIG_DIR");
        std::filesystem::remove_all(directory);
    }
    // Opening the stream truncates the file, so a second call replaces the settings instead of
    // adding to them. The temporary stream is closed at the end of the statement, which puts the
    // text on disk before locations() runs.
    void writeSettings(const std::string& text) { std::ofstream(directory / "conf.cfg") << text; }
    std::string locations(std::vector<std::pair<std::string, std::string>> headers, const char16_t* version) {
        FakeHttpRequest request;
        request.headers = std::move(headers);
        return getDistributiveLocations(&request, version).toUtf8();
    }
    std::filesystem::path directory;
};

}  // namespace

// The result is positional: locations are joined with ";", an empty place keeps its separator, and
// empty places at the end are dropped. A lone macOS 64 location after the general one gives
// "any;;mac", and the 64-bit rpm stands seventh, hence the six separators in "old32;;;;;;rpm".
TEST_F(DistributiveLocationsTest, HeadersInTheirOrder) {
    // The first two rows differ only in the version: 8.3.9.1024 gets both Windows locations,
    // 8.3.9.1023 only the 32-bit one. A version that cannot be parsed still gets the general
    // location.
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        const char16_t* version;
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
    // The file is there for all rows, also for those that expect an empty result: a distribution
    // header that yields nothing still keeps the settings from being read.
    writeSettings("PublishDistributiveLocation=never read when a header is present\n");
    for (const auto& c : cases) EXPECT_EQ(locations(c.headers, c.version), c.expected) << c.expected;
}

TEST_F(DistributiveLocationsTest, PublicationSettingsWithoutHeaders) {
    // The text mixes a comment line, blanks around "=" and a CRLF line end; none of them may show
    // up in the locations.
    writeSettings("# distributions\nPublishDistributiveLocation32 = http://d/32\r\n"
                  "PublishDistributiveLocationWindows64=http://d/64\nPublishDistributiveLocationLinuxDeb64=http://d/deb\n");
    EXPECT_EQ(locations({}, u"8.3.19.1"), "http://d/32;http://d/64;;;http://d/deb");
    writeSettings("PublishDistributiveLocation=http://d/any\n");
    EXPECT_EQ(locations({}, u"8.3.19.1"), "http://d/any") << "the general location when both Windows ones are empty";
    EXPECT_EQ(locations({}, u"8.3.8.1"), "http://d/any");
    // A missing settings file means no locations, not an error.
    std::filesystem::remove(directory / "conf.cfg");
    EXPECT_EQ(locations({}, u"8.3.19.1"), "");
}

// No host process or connection is set up here, so the header alone has to be enough for the
// answer. The list is not cut at its comma.
TEST(ClientAddressTest, ForwardedForIsKeptWhole) {
    FakeHttpRequest request;
    request.setHeader("X-Forwarded-For", "10.0.0.5, 10.0.0.1");
    EXPECT_EQ(getClientAddress(&request), u"10.0.0.5, 10.0.0.1");
}

namespace {
// A host process with the platform's connection and client-number services.
class ClientAddressTestOnARoad : public RoadFixture {};
class ClientNumberTestOnARoad : public RoadFixture {};
}  // namespace

// The peer loses its port, the brackets of an IPv6 address and the zone after "%":
// "[fe80::1%4]:50000" becomes "fe80::1". The colons inside the IPv6 address must not be taken for
// the port's.
TEST_F(ClientAddressTestOnARoad, PeerOfTheRequestsConnection) {
    struct Case {
        const char* peer;
        const char* expected;
    } cases[] = {
        {"[fe80::1%4]:50000", "fe80::1"},
        {"[::1]:8080", "::1"},
        {"10.1.2.3:5000", "10.1.2.3"},
    };
    for (const auto& c : cases) {
        auto connection = host::createConnection({}, WString::fromUtf8(c.peer));
        // The binding is declared after the connection, so it is destroyed first, while the
        // connection it was given still exists. It ends with each pass, which is why the request
        // after the loop finds none.
        host::ConnectionBinding binding(connection.get());
        FakeHttpRequest request;
        EXPECT_EQ(getClientAddress(&request).toUtf8(), c.expected) << c.peer;
        // The same request, with its connection still bound, now answers from the header: the
        // header takes precedence over the peer.
        request.setHeader("X-Forwarded-For", "10.0.0.5, 10.0.0.1");
        EXPECT_EQ(getClientAddress(&request), u"10.0.0.5, 10.0.0.1") << "the front passed the whole list";
    }
    FakeHttpRequest request;
    EXPECT_TRUE(getClientAddress(&request).empty()) << "no connection is bound to the thread";
}

TEST_F(ClientNumberTestOnARoad, AWebClientWithoutANumberGetsAFreshOne) {
    // Tells whether the rule replaced the number. The new number itself is not fixed, so for 0 the
    // check is only that something other than 0 came back.
    const auto fresh = [](std::uint64_t number, const char16_t* name, std::initializer_list<std::u16string_view> web) {
        return applyClientNumberRule(number, name, web) != number;
    };
    // The two lists differ only in AnalyticsSystemClient. The same name and number therefore give
    // opposite results below, which shows that the caller's list decides who counts as a web
    // client.
    const std::initializer_list<std::u16string_view> formLogin = {u"WebClient", u"WebApp"};
    const std::initializer_list<std::u16string_view> login = {u"WebClient", u"WebApp", u"AnalyticsSystemClient"};
    EXPECT_TRUE(fresh(0, u"WebClient", formLogin));
    EXPECT_TRUE(fresh(0, u"webclient", formLogin)) << "names compare without regard to case";
    EXPECT_TRUE(fresh(0, u"WebApp", login));
    EXPECT_FALSE(fresh(0, u"AnalyticsSystemClient", formLogin)) << "not a web client of the form login";
    EXPECT_TRUE(fresh(0, u"AnalyticsSystemClient", login));
    EXPECT_FALSE(fresh(0, u"OvraQelC", login));
    EXPECT_EQ(applyClientNumberRule(42, u"WebClient", login), 42u) << "a number of the client's own stays";
}
