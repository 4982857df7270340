// The root commands of a started client over HTTP against zorvhost and the
// demo infobase. The seance is opened through the file infobase directly.
#include "HostFixture.h"

namespace {

class RootCommandsTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        auto infoBase = backend::FileInfoBase::open(DemoHostTest::infoBase().string());
        seance_ = backend::FileInfoBaseConnection::create(infoBase)->createSeance(u"WebClient");
        startHost(publication());
    }
    void TearDown() override {
        if (host_) stopHost();
        DemoHostTest::TearDown();
    }
    std::string session() const { return "zorv-session: " + core::to_string(seance_).toUtf8(); }
    Answer inSession(const std::string& method, const std::string& target, std::vector<std::string> headers = {},
                     const std::string& body = {}) {
        headers.push_back(session());
        return exchange(port_, method, target, headers, body);
    }

    core::Guid seance_;
};

TEST_F(RootCommandsTest, DispatchTable) {
    struct Case {
        const char* method;
        const char* target;
        bool session;
        int status;
    } cases[] = {
        {"GET", "/qorib", true, 404},         {"GET", "/qorib/Ping", true, 404},
        {"GET", "/qorib/pings", true, 404},   {"GET", "/qorib/ping/x", true, 404},
        {"POST", "/qorib/ping", true, 405},   {"GET", "/qorib/ping", false, 403},
        {"GET", "/qorib/ping", true, 200},    {"GET", "/qorib/syspics/x", true, 405},
        {"GET", "/qorib/sysenums/x", true, 405}, {"POST", "/qorib/about/x", true, 405},
        {"GET", "/qorib/about/x", true, 404}, {"GET", "/qorib/about", false, 403},
        {"GET", "/qorib/types/View", true, 404}, {"POST", "/qorib/types", true, 405},
        {"GET", "/qorib/agent?os=MacPPC", true, 404}, {"GET", "/qorib/agent?os=Win64", true, 404},
        {"GET", "/qorib/addin?location=a&os=Win64", true, 404},
        {"GET", "/qorib/addin?location=a&os=Win64&client=c", true, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const Answer answer = c.session ? inSession(c.method, c.target) : exchange(port_, c.method, c.target);
        EXPECT_EQ(answer.status, c.status) << answer;
        if (c.status == 200) {
            EXPECT_TRUE(answer.body.empty()) << answer;
        }
    }
}

TEST_F(RootCommandsTest, UsersAreTheShownDemoUsersCompressedOnRequest) {
    const Answer plain = exchange(port_, "GET", "/qorib/users");
    ASSERT_EQ(plain.status, 200) << plain;
    EXPECT_EQ(plain.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_NE(plain.body.find("Administrator\r\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.body.find("Exchange"), std::string::npos) << "a user not shown in the list";
    const Answer compressed = exchange(port_, "GET", "/qorib/users", {"Accept-Encoding: gzip"});
    EXPECT_EQ(compressed.status, 200);
    EXPECT_EQ(compressed.header("Content-Encoding"), "gzip") << compressed.head;
}

TEST_F(RootCommandsTest, TypesAreRevalidatedByTagOrKeptForAYear) {
    const Answer full = inSession("GET", "/qorib/types");
    ASSERT_EQ(full.status, 200) << full;
    const std::string tag = full.header("ETag");
    ASSERT_FALSE(tag.empty()) << full.head;
    EXPECT_NE(full.body.find("TypeSystem"), std::string::npos);

    const Answer same = inSession("GET", "/qorib/types", {"If-None-Match: " + tag});
    EXPECT_EQ(same.status, 304) << same;
    EXPECT_TRUE(same.body.empty());

    std::string otherCase = tag;
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(inSession("GET", "/qorib/types", {"If-None-Match: " + otherCase}).status, 200);

    const Answer versioned = inSession("GET", "/qorib/types?sysver=1&types=2");
    EXPECT_EQ(versioned.status, 200);
    EXPECT_TRUE(versioned.header("ETag").empty()) << versioned.head;
    EXPECT_NE(versioned.header("Cache-Control").find("max-age=31536000"), std::string::npos) << versioned.head;
    EXPECT_NE(versioned.header("Cache-Control").find("private"), std::string::npos) << versioned.head;
}

TEST_F(RootCommandsTest, StandardPicturesAreKeptForAYear) {
    const Answer pictures = inSession("GET", "/qorib/syspics");
    ASSERT_EQ(pictures.status, 200) << pictures;
    EXPECT_NE(pictures.header("Cache-Control").find("max-age=31536000"), std::string::npos) << pictures.head;
    EXPECT_NE(pictures.body.find("PictureManifests"), std::string::npos);
    const Answer noUrl = inSession("GET", "/qorib/getURLPictureManifest");
    EXPECT_GE(noUrl.status, 400) << noUrl;
    EXPECT_EQ(inSession("GET", "/qorib/getURLPictureManifest?url=temp%2Fnothing").status, 400);
}

TEST_F(RootCommandsTest, LogoutEndsTheSeance) {
    EXPECT_EQ(inSession("GET", "/qorib/ping").status, 200);
    EXPECT_EQ(inSession("POST", "/qorib/logout").status, 200);
    EXPECT_NE(inSession("GET", "/qorib/ping").status, 200) << "the closed seance is never attached again";
    EXPECT_EQ(exchange(port_, "POST", "/qorib/clearpool?ticket=not*base64").status, 400);
}

}  // namespace
