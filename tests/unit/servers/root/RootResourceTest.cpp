// The root resource /qorib: its dispatcher and ping.
#include <gtest/gtest.h>

#include <fstream>

#include "RoadFixture.h"
#include "components/Backend.h"
#include "errors/PontrelException.h"
#include "host/RequestServices.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// Sends requests to a server bound at /qorib and checks ping, logout, clearpool and users by
// status, body and headers. SetUp starts no seance: a test that needs one starts it itself,
// because logout closes it and several commands must also work with a null session id. The
// connection and the handler come from RoadFixture, and some tests change what the handler works
// on by registering another class, swapping the connection or clearing it. Such a change has to
// come after the requests that need the former state.
class RootResourceTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
    }
};

}  // namespace

// A command must match in case and length, so Ping and pings give 404. An empty segment is
// skipped: /qorib//ping still reaches ping, while a further segment after it is refused.
TEST_F(RootResourceTest, CommandsAreTheFirstSegmentComparedExactly) {
    startSeance();
    struct Case {
        const char* method;
        const char* target;
        bool session;
        std::uint32_t status;
    } cases[] = {
        {"GET", "/qorib", true, 404},          {"GET", "/qorib/", true, 404},
        {"GET", "/qorib/Ping", true, 404},     {"GET", "/qorib/pings", true, 404},
        {"GET", "/qorib/ping/x", true, 404},   {"POST", "/qorib/ping", true, 405},
        {"GET", "/qorib/ping", false, 403},    {"GET", "/qorib/ping", true, 200},
        {"GET", "/qorib//ping", true, 200},    {"GET", "/qorib/extmd", true, 404},
    };
    for (const auto& c : cases) {
        Answer a = send(c.method, c.target, c.session ? seance : core::kNullGuid);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " session " << c.session;
        if (c.status == 200) {
            EXPECT_TRUE(a.body.empty());
            EXPECT_NE(a.header("Cache-Control").find("no-store"), std::string::npos);
        }
    }
}

namespace {

// A logout service that fails, registered in place of the host's.
class FailingLogout : public CountedObject<host::ILogoutService> {
public:
    // Static because the server gets its own instance from the registered class; the test has no
    // object to ask.
    static inline int calls = 0;
    void logoutUser(host::IInfoBaseContext*) override {
        ++calls;
        throw core::Exception(u"logout service failed");
    }
};

}  // namespace

TEST_F(RootResourceTest, LogoutClosesTheSeanceEvenWhenTheLogoutServiceFails) {
    startSeance();
    Answer a = send("POST", "/qorib/logout", seance);
    EXPECT_EQ(a.status, 200u);
    EXPECT_TRUE(a.body.empty());
    // Attaching is used as the probe: a seance that is still open would attach without an
    // exception.
    EXPECT_THROW(connection->attachSeance(seance, true, 0), backend::SeanceContextException) << "the seance is closed";

    // Static, so the record outlasts the test body whatever the registration keeps of it.
    static core::RODE_ClassRecord failing = makeClassRecord(&host::ILogoutService::clsid,
                                                            &createAggregatable<FailingLogout>, core::kClassKindCounted);
    processObject->registerClass(processObject.get(), failing);
    // The first logout closed the former seance, so the failing service needs a new one to end.
    startSeance();
    a = send("POST", "/qorib/logout", seance);
    EXPECT_EQ(a.status, 200u);
    // Shows that the failing double really ran. Without this check, the 200 could just as well
    // come from the former service.
    EXPECT_EQ(FailingLogout::calls, 1);
    EXPECT_THROW(connection->attachSeance(seance, true, 0), backend::SeanceContextException);

    FailingLogout::calls = 0;
    EXPECT_EQ(send("POST", "/qorib/logout", core::kNullGuid).status, 200u) << "no seance: nothing to end";
    EXPECT_EQ(FailingLogout::calls, 0);
    EXPECT_EQ(send("GET", "/qorib/logout", core::kNullGuid).status, 405u);
    EXPECT_EQ(send("POST", "/qorib/logout/x", core::kNullGuid).status, 404u);
}

// The asterisk is not in the Base64 alphabet, so that ticket is refused. A ticket that is absent
// gets the same 400 and the same message.
TEST_F(RootResourceTest, ClearpoolNeedsABase64Ticket) {
    struct Case {
        const char* method;
        const char* target;
        std::uint32_t status;
    } cases[] = {
        {"POST", "/qorib/clearpool?ticket=dGlja2V0", 200},
        {"POST", "/qorib/clearpool?ticket=not*base64", 400},
        {"POST", "/qorib/clearpool", 400},
        {"GET", "/qorib/clearpool?ticket=dGlja2V0", 405},
        {"POST", "/qorib/clearpool/x?ticket=dGlja2V0", 404},
    };
    for (const auto& c : cases) {
        Answer a = send(c.method, c.target, core::kNullGuid);
        EXPECT_EQ(a.status, c.status) << c.target;
        if (c.status == 400) {
            EXPECT_NE(a.body.find(loadModuleString("IDS_BAD_TICKET").toUtf8()), std::string::npos) << a.body;
        }
        if (c.status == 200) {
            EXPECT_TRUE(a.body.empty());
        }
    }
    // Done after the table, whose accepted row needs a connection. The same ticket that gave 200
    // there now gives 406.
    handler.connection = nullptr;
    EXPECT_EQ(send("POST", "/qorib/clearpool?ticket=dGlja2V0", core::kNullGuid).status, 406u) << "no infobase context";
}

TEST_F(RootResourceTest, UsersListsTheShownUsersOnePerLine) {
    const auto seeded = directory / "seeded";
    std::filesystem::create_directories(seeded);
    // Only Robot is hidden: users without a showInList entry are listed. The temporary stream
    // closes at the end of the statement, so the file is complete before the infobase is opened on
    // it.
    std::ofstream(seeded / "configuration.json") << R"({"name": "Test", "versionCode": 217, "users": [{"name": "Admin"}, {"name": "Клерк"},
        {"name": "Robot", "showInList": false}, {"name": "Zed"}]})";
    // The fixture's connection owns the object and the handler holds a plain pointer to it, so
    // both must be changed together.
    connection = backend::FileInfoBaseConnection::create(backend::FileInfoBase::open(seeded.string()));
    handler.connection = connection.get();

    Answer a = send("GET", "/qorib/users", core::kNullGuid, {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
    // The body is compared as plain text although the answer is marked as gzip.
    EXPECT_EQ(a.body, "Admin\r\nКлерк\r\nZed\r\n") << "the shown users in the infobase's order, UTF-8, CR LF";
    EXPECT_EQ(a.contentEncoding, host::kEncodingGzip) << "compressed when the client accepts it";
    EXPECT_NE(a.header("Cache-Control").find("no-store"), std::string::npos);

    EXPECT_EQ(send("POST", "/qorib/users", core::kNullGuid).status, 405u);
    EXPECT_EQ(send("GET", "/qorib/users/x", core::kNullGuid).status, 404u);
}

// No users is a normal state: the answer is 200 with an empty body, not 404.
TEST_F(RootResourceTest, InfobaseWithoutUsersAnswersAnEmptyList) {
    Answer a = send("GET", "/qorib/users", core::kNullGuid);
    EXPECT_EQ(a.status, 200u);
    EXPECT_TRUE(a.body.empty());
}
