// The library handoff: the publication's settings given to the connection,
// and the answers when the library is not there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "LibraryHandler.h"
#include "core/Logger.h"
#include "core/Streams.h"

namespace {

using ::testing::AllOf;
using ::testing::Field;
using ::testing::StrictMock;

// Only the calls that carry settings or a request are mocked. The interface's identity and
// reference-counting methods get fixed answers, so a strict mock does not fail when they are used.
class MockConnection : public zorv::ILocalInfoBasePontrelConnection {
public:
    // The out pointer is cleared before refusing, so a caller that ignores the result finds null
    // rather than a stale value.
    core::Result queryInterface(const core::Guid&, void** out) override {
        if (out) *out = nullptr;
        return core::kNoInterface;
    }
    // Constant counts fit an object that lives on the test's stack: a release must not destroy it.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    MOCK_METHOD(void, handleRequest,
                (core::ComPtr<host::IAnswerObject>&, core::IUnknown*, host::IResponseFactory*), (override));
    MOCK_METHOD(void, setApplicationName, (const core::WString&), (override));
    MOCK_METHOD(void, setTempFilesPath, (const core::WString&), (override));
    MOCK_METHOD(void, setDebugSettings, (const zorv::DebugSettingsRecord&, std::uint8_t), (override));
    MOCK_METHOD(void, setOpenFlag, (std::uint8_t), (override));
    MOCK_METHOD(void, setRunInline, (std::uint8_t), (override));
    MOCK_METHOD(void, setCallbacks, (const zorv::LocalConnectionCallbacks&), (override));
    MOCK_METHOD(void, setUploadLimit, (std::uint64_t), (override));
};

// One row holds the JSON input and the values expected at the connection. Rows are filled by
// position, so reordering the fields changes what each row means.
struct SettingsCase {
    const char* name;
    const char* json;
    // Expected text is UTF-16 while the JSON is UTF-8: the five bytes of "Café" must arrive as
    // four units.
    std::u16string applicationName;
    std::u16string tempFilesPath;
    std::uint32_t debugMode;
    std::u16string debugAddress;
    std::uint8_t attach;
    std::uint8_t runInline;
    // Kept last so that a row can leave it out and expect the service's default limit.
    std::uint64_t uploadLimit = host::IUploadLimitService::kDefaultLimit;
};

class PublicationSettings : public ::testing::TestWithParam<SettingsCase> {};

// Every setting reaches the connection once, with the publication's value or
// its default, and nothing else is called (no request, no open flag).
TEST_P(PublicationSettings, ReachTheConnectionOnce) {
    const SettingsCase& c = GetParam();
    // The second argument is the base for relative paths: "tmp" is expected as "/srv/pub/tmp",
    // while a missing path stays empty instead of becoming the base itself.
    const zorvhost::Publication publication = zorvhost::parsePublication(c.json, "/srv/pub");
    // Strictness makes a call without an expectation fail the test. Each expectation below means
    // exactly one call, in no fixed order, and is verified when the mock is destroyed.
    StrictMock<MockConnection> connection;
    EXPECT_CALL(connection, setApplicationName(core::WString(c.applicationName)));
    EXPECT_CALL(connection, setTempFilesPath(core::WString(c.tempFilesPath)));
    EXPECT_CALL(connection, setDebugSettings(AllOf(Field(&zorv::DebugSettingsRecord::mode, c.debugMode),
                                                   Field(&zorv::DebugSettingsRecord::address,
                                                         core::WString(c.debugAddress))),
                                             c.attach));
    EXPECT_CALL(connection, setRunInline(c.runInline));
    EXPECT_CALL(connection, setUploadLimit(c.uploadLimit));
    zorvhost::applyPublicationSettings(connection, publication);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublicationSettings,
    ::testing::Values(
        SettingsCase{"Defaults", R"({"connectString": "File=ib;"})", u"", u"", 0, u"", 0, 0},
        SettingsCase{"EverySetting",
                     R"({"connectString": "File=ib;", "applicationName": "Café", "tempFilesPath": "tmp",
                         "debug": {"mode": 1, "address": "tcp://127.0.0.1:1560", "attach": true},
                         "runInline": true, "uploadLimit": 4096})",
                     u"Caf\u00e9", u"/srv/pub/tmp", 1, u"tcp://127.0.0.1:1560", 1, 1, 4096},
        SettingsCase{"DebugAddressWithoutAttach",
                     R"({"connectString": "File=ib;", "debug": {"mode": 2, "address": "http://dbg:1550"}})", u"", u"",
                     2, u"http://dbg:1550", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryHandler, WithoutTheLibraryEveryRequestAnswers503WithTheReason) {
    // Log records are dropped while the handler is built, since the load failure here is intended.
    core::RODE_LoggerBase::setSink([](const core::LogRecord&) {});
    zorvhost::Publication publication = zorvhost::defaultPublication();
    zorvhost::LibraryHandler library(publication, "/nonexistent/zorv/lib");
    core::RODE_LoggerBase::setSink({});
    EXPECT_FALSE(library.available());
    // Only a fragment is matched, leaving the rest of the reason free to vary.
    EXPECT_NE(library.unavailableReason().find("zorvbase cannot be loaded"), std::string::npos)
        << library.unavailableReason();

    auto factory = host::createResponseFactory();
    host::RequestData data;
    data.method = "GET";
    data.target = "/e1/x";
    auto request = host::createHttpRequest(std::move(data));
    auto answer = library.handler()(request.get(), factory.get());
    host::AnswerView view;
    // An assertion that stops the test, because the checks below read the view this call fills.
    ASSERT_TRUE(host::viewAnswer(answer.get(), view));
    EXPECT_EQ(view.status, 503u);
    ASSERT_TRUE(view.body);
    EXPECT_EQ(core::read_all(view.body.get()), library.unavailableReason() + "\n");
    // Starting from false makes a missing header fail just like a wrong value.
    bool plainText = false;
    for (const auto& [name, value] : view.headers)
        if (name == "Content-Type") plainText = value == "text/plain; charset=utf-8";
    EXPECT_TRUE(plainText);
}

TEST(LibraryHandler, LibraryDirectoryIsTheSiblingLibWhenItHoldsTheLibrary) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    const fs::path root = fs::temp_directory_path() / ("zorv-libdir-" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    const auto exe = (root / "bin" / "zorvhost").string();
    EXPECT_EQ(zorvhost::libraryDirectoryBeside(exe), "") << "a lib folder without the library";
    // An empty file is enough, as the lookup is expected to go by name. The temporary stream
    // closes at the end of this statement, before the next lookup.
    std::ofstream((root / "lib" / "libzorvbase.so").string()) << "";
    EXPECT_EQ(zorvhost::libraryDirectoryBeside(exe), (root / "lib").string());
    // Failed EXPECT checks do not leave the test, so the directory is removed after them too.
    fs::remove_all(root);
}

}  // namespace
