// The routes of the command-interface server: table commands by `cmd`
// without regard to case, path commands by their exact segment.
#include <gtest/gtest.h>

#include "CmiServerFixture.h"
#include "errors/PontrelException.h"

namespace zorvtest {
namespace {

using zorvcore::PontrelCmiServerImpl;
using zorvcore::PontrelException;

class CmiServerDispatchTest : public CmiServerFixture {};

TEST_F(CmiServerDispatchTest, TableCommandsAndPathsAreRoutedWithTheirStatuses) {
    struct Case {
        std::string method;
        std::string target;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"POST", "?cmd=LOADSETTINGS", 200},  // names compare without regard to case
        {"GET", "?cmd=loadSettings", 405},
        {"POST", "?cmd=nothing", 501},
        {"GET", "/Commands?section=1", 404},  // path commands compare exactly
        {"GET", "/", 404},
        {"GET", "", 404},
        {"GET", "/unknown", 404},
        {"GET", "/commands?section=1", 200},
    };
    commandInterface.fragments = {ComPtr<host::ICmiFragment>(new TestCmiFragment(1, {}))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        EXPECT_EQ(request(c.method, c.target).status, c.status);
    }
}

TEST_F(CmiServerDispatchTest, EveryCommandNeedsASession) {
    seance = core::kNullGuid;
    EXPECT_EQ(request("POST", "?cmd=loadSettings").status, 403u);
    EXPECT_EQ(get("/cmiStartData").status, 403u);
    EXPECT_FALSE(logged("writeStartUpData"));
}

// A request context of a call without an infobase context.
class NoInfoBase : public TestObject<zorv::IRequestContext> {
public:
    void getApplicationName(WString&) override {}
    const WString& getRelativePath() override { return path; }
    host::IHttpRequest* getRequest() override { return &httpRequest; }
    host::IHttpResponse* getResponse() override { return nullptr; }
    ComPtr<core::IUnknown> getKeboSource() override { return nullptr; }
    ComPtr<core::IUnknown> getSerializationParent() override { return nullptr; }
    void getCallTarget(ComPtr<core::IUnknown>&) override {}
    void getCallSerializers(ComPtr<core::IUnknown>&) override {}
    const Guid& getSessionId() override { return id; }
    host::IInfoBaseContext* getInfoBaseContext() override { throw core::IllegalStateException("test", 0, "", "none"); }
    host::IInfoBaseContext* findInfoBaseContext() override { return nullptr; }
    WString path = u"/nothing";
    FakeHttpRequest httpRequest;
    Guid id;
};

TEST(CmiServerWithoutInfoBase, IsAnswered406BeforeThePathIsLookedAt) {
    PontrelCmiServerImpl server;
    struct Case {
        std::uint32_t method;
        const char16_t* cmd;  // null: none
    };
    for (const Case& c : {Case{host::kMethodGet, nullptr}, Case{host::kMethodPost, u"saveSettings"}}) {
        NoInfoBase context;
        context.httpRequest.method = c.method;
        if (c.cmd) context.httpRequest.query.add(u"cmd", c.cmd);
        try {
            server.handleRequest(&context);
            ADD_FAILURE() << "answered";
        } catch (const PontrelException& e) {
            EXPECT_EQ(e.getStatus(), 406);
        }
    }
}

}  // namespace
}  // namespace zorvtest
