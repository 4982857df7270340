// Reading publication files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Publication.h"
#include "core/Exception.h"
#include "core/Params.h"

namespace {

namespace fs = std::filesystem;
using zorvhost::Publication;

// Each test works in a directory of its own. The name joins the process id with the running test's
// name, so neither two tests nor two processes running at once overwrite each other's
// publication.json. Relative paths written in a publication are expected to resolve under dir_.
class PublicationFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zorv-publication-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The unnamed stream dies at the end of its statement, which flushes and closes the file, so a
    // reader given the returned path finds the whole text. A second call in one test replaces the
    // first file.
    std::string write(const std::string& text) {
        const auto path = (dir_ / "publication.json").string();
        std::ofstream(path) << text;
        return path;
    }
    fs::path dir_;
};

// The limits, flags and lists written here all differ from the values DefaultsOfOptionalMembers
// expects, so a member the reader skipped would show up as its default. The unknown member at the
// end must be passed over without an exception.
TEST_F(PublicationFileTest, ReadsEveryMemberAndResolvesARelativeFile) {
    const auto path = write(R"({
        "connectString": "File=infobases/demo;Usr=\"a\"\"b\";",
        "baseLocation": "/demo/",
        "applicationName": "Demo app",
        "bodyLimit": 1048576,
        "uploadLimit": 2097152,
        "trustedProxies": ["10.0.0.1", "::1"],
        "secure": true,
        "headers": {"Ovra-ZoneInfo": "7", "Ovra-openIDLifetime": 3600, "Ovra-SafeSession": true},
        "tempFilesPath": "tmp/files",
        "debug": {"mode": 2, "address": "http://127.0.0.1:1550", "attach": true},
        "runInline": true,
        "connections": {"max": 500, "perAddress": 20, "bodySeconds": 60, "bodyMinRate": 0},
        "futureMember": {"ignored": 1}
    })");
    const Publication p = zorvhost::loadPublication(path);
    // The connect string is parsed back rather than compared as text, because loading rewrites its
    // File part. JSON unescaping leaves Usr="a""b", and inside quotes the doubled quote stands for
    // one, which gives a"b.
    const core::ParamsWString params(core::WString::fromUtf8(p.connectString));
    EXPECT_EQ(params.value(u"File").toUtf8(), (dir_ / "infobases" / "demo").string());
    EXPECT_EQ(params.value(u"Usr"), u"a\"b");
    // The rewritten value has to be quoted and start with a slash: the relative infobases/demo
    // became an absolute path under the directory of the publication.
    EXPECT_NE(p.connectString.find("File=\"/"), std::string::npos) << p.connectString;
    EXPECT_EQ(p.baseLocation, "/demo");
    EXPECT_EQ(p.applicationName, "Demo app");
    EXPECT_EQ(p.bodyLimit, 1048576u);
    EXPECT_EQ(p.uploadLimit, 2097152u);
    EXPECT_EQ(p.trustedProxies, (std::vector<std::string>{"10.0.0.1", "::1"}));
    EXPECT_TRUE(p.secure);
    // The pairs are compared in sequence, so the headers must keep the order of the JSON object.
    // The number 3600 and the boolean true arrive as the texts "3600" and "true", since a header
    // value is text.
    EXPECT_EQ(p.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"Ovra-ZoneInfo", "7"}, {"Ovra-openIDLifetime", "3600"}, {"Ovra-SafeSession", "true"}}));
    // A relative tempFilesPath resolves from the publication's directory, just as File does, and
    // not from the working directory of the process.
    EXPECT_EQ(p.tempFilesPath, (dir_ / "tmp" / "files").string());
    EXPECT_EQ(p.debug.mode, 2u);
    EXPECT_EQ(p.debug.address, "http://127.0.0.1:1550");
    EXPECT_TRUE(p.debug.attach);
    EXPECT_TRUE(p.runInline);
    EXPECT_EQ(p.connections.max, 500u);
    EXPECT_EQ(p.connections.perAddress, 20u);
    EXPECT_EQ(p.connections.bodySeconds, 60u);
    // Zero is a legal rate and must survive as written instead of turning into the default of
    // 1024. The max member differs: there a written zero is refused.
    EXPECT_EQ(p.connections.bodyMinRate, 0u);
}

TEST(Publication, DefaultsOfOptionalMembers) {
    // The second argument is the directory for relative paths. File is absolute here, so
    // "/elsewhere" must leave no trace in the result.
    const Publication p = zorvhost::parsePublication(R"({"connectString": "File=\"/srv/ib\";"})", "/elsewhere");
    EXPECT_EQ(core::ParamsWString(core::WString::fromUtf8(p.connectString)).value(u"File"), u"/srv/ib");
    EXPECT_EQ(p.baseLocation, "");
    // That is 67108864 bytes. Uploads have a separate and larger limit, 1 << 30 or 1073741824
    // bytes.
    EXPECT_EQ(p.bodyLimit, 64u * 1024 * 1024);
    EXPECT_EQ(p.uploadLimit, 1ull << 30);
    EXPECT_FALSE(p.secure);
    EXPECT_TRUE(p.trustedProxies.empty());
    EXPECT_TRUE(p.headers.empty());
    EXPECT_EQ(p.tempFilesPath, "");
    EXPECT_EQ(p.debug.mode, 0u);
    EXPECT_EQ(p.debug.address, "");
    EXPECT_FALSE(p.debug.attach);
    EXPECT_FALSE(p.runInline);
    // Zero can only mean that the member was absent, because a publication that writes "max": 0 is
    // refused by the ConnectionsMaxZero case.
    EXPECT_EQ(p.connections.max, 0u);  // from the descriptor limit
    EXPECT_EQ(p.connections.perAddress, 128u);
    EXPECT_EQ(p.connections.bodySeconds, 300u);
    EXPECT_EQ(p.connections.bodyMinRate, 1024u);
}

// The build points the default publication at the demo of the source tree;
// its relative File names the infobase folder beside it, which holds the
// configuration description the database is made from.
TEST(Publication, DefaultPublicationIsTheDemoOfTheSourceTree) {
    // Comparing as paths goes element by element, so a doubled separator in the configured text
    // makes no difference.
    EXPECT_EQ(fs::path(zorvhost::defaultPublicationFile()),
              fs::path(ZORV_SOURCE_DIR) / "samples" / "demo" / "publication.json");
    const Publication p = zorvhost::defaultPublication();
    const fs::path infoBase = core::ParamsWString(core::WString::fromUtf8(p.connectString)).value(u"File").toUtf8();
    // Both sides are made canonical first, so symbolic links or dot segments in the source path do
    // not matter. The weak form also accepts a path that does not exist, which leaves it to the
    // next check to report a missing folder.
    EXPECT_EQ(fs::weakly_canonical(infoBase), fs::weakly_canonical(fs::path(ZORV_SOURCE_DIR) / "samples/demo/infobase"));
    EXPECT_TRUE(fs::is_regular_file(infoBase / "configuration.json"));
    EXPECT_EQ(p.baseLocation, "");
    EXPECT_FALSE(p.applicationName.empty());
}

// The given text is pasted between quotes into a JSON document without escaping, so a new case
// must not contain a quote, a backslash or a control character.
struct BaseCase {
    const char* given;
    const char* normalized;
};

class BaseLocationNormalization : public ::testing::TestWithParam<BaseCase> {};

// An absolute File keeps the rest of the document valid, so the base location alone decides the
// outcome.
TEST_P(BaseLocationNormalization, LeadingSlashNoTrailingSlash) {
    const std::string json = std::string(R"({"connectString": "File=\"/x\";", "baseLocation": ")") +
                             GetParam().given + "\"}";
    EXPECT_EQ(zorvhost::parsePublication(json, "/").baseLocation, GetParam().normalized);
}

// A lone "/" counts as a trailing slash and shrinks to the empty string, the same value as an
// absent member. "/demo/" loses only its last character, and "/a/b" passes through unchanged,
// inner slash included.
INSTANTIATE_TEST_SUITE_P(Cases, BaseLocationNormalization,
                         ::testing::Values(BaseCase{"", ""}, BaseCase{"/", ""}, BaseCase{"/demo/", "/demo"}, BaseCase{"/a/b", "/a/b"}));

TEST(Publication, BaseLocationIsEncodedPerSegment) {
    // Slashes separate segments and stay as they are, while the space becomes %20 and the two
    // UTF-8 bytes C3 A9 become %C3%A9. The literal works because 'm' is no hex digit: a letter
    // from a to f right after \xA9 would be read as part of the escape.
    EXPECT_EQ(zorvhost::encodeBaseLocation("/my base/d\xC3\xA9mo"), "/my%20base/d%C3%A9mo");
    EXPECT_EQ(zorvhost::encodeBaseLocation(""), "");
}

// The name becomes part of the test's name, so it must be unique within the list and made of
// letters and digits.
struct MalformedCase {
    const char* name;
    const char* json;
    const char* mentions;  // a part of the message
};

class MalformedPublication : public ::testing::TestWithParam<MalformedCase> {};

// The exception is caught by hand because its description is compared as well as its type. FAIL()
// records a failure and returns without throwing, so the handler below cannot swallow it.
TEST_P(MalformedPublication, IsRefusedWithAClearMessage) {
    try {
        zorvhost::parsePublication(GetParam().json, "/");
        FAIL() << "accepted";
    } catch (const core::Exception& e) {
        EXPECT_NE(e.description().toUtf8().find(GetParam().mentions), std::string::npos) << e.description().toUtf8();
    }
}

// Cases about other members carry a valid connect string, so that only the member under test can
// cause the refusal. DebugModeOutOfRange likewise gives an address, which keeps the
// missing-address error out of the way. Repeated members are errors even when nested; the last one
// does not win. The lower-case "ovra-connectstring" shows that reserved header names are matched
// without regard to case. The lock limit is tested one past a year: 365 * 86400 = 31536000
// seconds, so 31536001 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPublication,
    ::testing::Values(
        MalformedCase{"NotJson", "{connectString:", "JSON"},
        MalformedCase{"NotAnObject", "[1,2]", "object"},
        MalformedCase{"NoConnectString", R"({"baseLocation": "/x"})", "connectString"},
        MalformedCase{"BlankConnectString", R"({"connectString": "  "})", "connectString"},
        MalformedCase{"EmptyFile", R"({"connectString": "File=\"\";"})", "File"},
        MalformedCase{"ConnectStringNotText", R"({"connectString": 5})", "connectString"},
        MalformedCase{"NegativeBodyLimit", R"({"connectString": "File=a;", "bodyLimit": -1})", "bodyLimit"},
        MalformedCase{"BodyLimitText", R"({"connectString": "File=a;", "bodyLimit": "1M"})", "bodyLimit"},
        MalformedCase{"ZeroUploadLimit", R"({"connectString": "File=a;", "uploadLimit": 0})", "uploadLimit"},
        MalformedCase{"NegativeUploadLimit", R"({"connectString": "File=a;", "uploadLimit": -5})", "uploadLimit"},
        MalformedCase{"FractionalUploadLimit", R"({"connectString": "File=a;", "uploadLimit": 1.5})", "uploadLimit"},
        MalformedCase{"ProxyNotAnAddress", R"({"connectString": "File=a;", "trustedProxies": ["proxy.lan"]})",
                      "proxy.lan"},
        MalformedCase{"SecureNotBoolean", R"({"connectString": "File=a;", "secure": "yes"})", "secure"},
        MalformedCase{"BaseLocationWithQuery", R"({"connectString": "File=a;", "baseLocation": "/a?b"})",
                      "base location"},
        MalformedCase{"BaseLocationWithoutLeadingSlash", R"({"connectString": "File=a;", "baseLocation": "demo"})",
                      "must start with '/'"},
        MalformedCase{"MemberTwice", R"({"connectString": "File=a;", "bodyLimit": 1, "bodyLimit": 2})",
                      "\"bodyLimit\" is given twice"},
        MalformedCase{"NestedMemberTwice", R"({"connectString": "File=a;", "debug": {"mode": 0, "mode": 1}})",
                      "\"mode\" is given twice"},
        MalformedCase{"HeaderTwice",
                      R"({"connectString": "File=a;", "headers": {"Ovra-ZoneInfo": "1", "Ovra-ZoneInfo": "2"}})",
                      "twice"},
        MalformedCase{"BytesAfterTheObject", R"({"connectString": "File=a;"} {"secure": true})", "end of input"},
        MalformedCase{"TextAfterTheObject", "{\"connectString\": \"File=a;\"}\nx", "end of input"},
        MalformedCase{"HeaderNotOvra", R"({"connectString": "File=a;", "headers": {"X-Admin": "1"}})", "X-Admin"},
        MalformedCase{"HeaderRedefinesConnectString",
                      R"({"connectString": "File=a;", "headers": {"ovra-connectstring": "File=b;"}})",
                      "ovra-connectstring"},
        MalformedCase{"HeaderValueWithLineBreak",
                      R"({"connectString": "File=a;", "headers": {"Ovra-ZoneInfo": "1\r\nX: y"}})", "line break"},
        MalformedCase{"HeaderValueObject", R"({"connectString": "File=a;", "headers": {"Ovra-ZoneInfo": {}}})",
                      "Ovra-ZoneInfo"},
        MalformedCase{"TempFilesPathNotText", R"({"connectString": "File=a;", "tempFilesPath": 1})", "tempFilesPath"},
        MalformedCase{"RunInlineNotBoolean", R"({"connectString": "File=a;", "runInline": 1})", "runInline"},
        MalformedCase{"DebugNotAnObject", R"({"connectString": "File=a;", "debug": 1})", "debug"},
        MalformedCase{"DebugModeOutOfRange", R"({"connectString": "File=a;", "debug": {"mode": 3, "address": "x"}})",
                      "debug.mode"},
        MalformedCase{"DebugModeNegative", R"({"connectString": "File=a;", "debug": {"mode": -1}})", "debug.mode"},
        MalformedCase{"DebugOnWithoutAddress", R"({"connectString": "File=a;", "debug": {"mode": 1}})",
                      "debug.address"},
        MalformedCase{"ConnectionsNotAnObject", R"({"connectString": "File=a;", "connections": 10})", "connections"},
        MalformedCase{"ConnectionsMaxZero", R"({"connectString": "File=a;", "connections": {"max": 0}})",
                      "connections.max"},
        MalformedCase{"ConnectionsPerAddressText",
                      R"({"connectString": "File=a;", "connections": {"perAddress": "10"}})", "connections.perAddress"},
        MalformedCase{"ConnectionsBodySecondsNegative",
                      R"({"connectString": "File=a;", "connections": {"bodySeconds": -5}})", "connections.bodySeconds"},
        MalformedCase{"ConnectionsBodyMinRateFraction",
                      R"({"connectString": "File=a;", "connections": {"bodyMinRate": 0.5}})", "connections.bodyMinRate"},
        MalformedCase{"LoginThrottleNotAnObject", R"({"connectString": "File=a;", "loginThrottle": 5})",
                      "loginThrottle"},
        MalformedCase{"LoginThrottleNoFailures", R"({"connectString": "File=a;", "loginThrottle": {"failures": 0}})",
                      "loginThrottle.failures"},
        MalformedCase{"LoginThrottleLockBeyondAYear",
                      R"({"connectString": "File=a;", "loginThrottle": {"maxLockSeconds": 31536001}})",
                      "loginThrottle.maxLockSeconds"},
        MalformedCase{"LoginThrottleCodesText",
                      R"({"connectString": "File=a;", "loginThrottle": {"secondFactorFailures": "5"}})",
                      "loginThrottle.secondFactorFailures"},
        MalformedCase{"DebugAttachNotBoolean",
                      R"({"connectString": "File=a;", "debug": {"mode": 1, "address": "tcp://h:1560", "attach": "yes"}})",
                      "attach"}),
    [](const auto& info) { return std::string(info.param.name); });

// The parser is handed only text and a directory, so the file's path in the message has to be
// supplied by loadPublication. Both ways to fail are tried: a file that cannot be opened and one
// that cannot be parsed.
TEST_F(PublicationFileTest, MissingOrMalformedFileNamesTheFile) {
    // SetUp has just created the directory, so the file is the only missing part of this path.
    const auto missing = (dir_ / "nope.json").string();
    try {
        zorvhost::loadPublication(missing);
        FAIL() << "a missing file was accepted";
    } catch (const core::Exception& e) {
        EXPECT_NE(e.description().toUtf8().find(missing), std::string::npos);
    }
    // This file exists and can be read, so the failure comes from its syntax and not from opening
    // it.
    const auto path = write("{ not json");
    try {
        zorvhost::loadPublication(path);
        FAIL() << "a malformed file was accepted";
    } catch (const core::Exception& e) {
        EXPECT_NE(e.description().toUtf8().find(path), std::string::npos);
    }
}

}  // namespace
