// Logins of the platform's clients and a whole client session over HTTP
// against zorvhost and the demo infobase.
#include "ClientCredentials.h"
#include "HostFixture.h"

namespace {

// Has to be a version the server accepts from desktop clients: the same login with 8.3.19.1228 is
// answered 409.
constexpr const char* kVersion = "8.3.19.1229";
// Starts with '&' because it is appended to a query that already has parameters; a login without
// it is answered 400.
const std::string kClient = "&clnId=5b0cb8a9-3f0e-4d8b-9d7a-1c2e3f405162";

// Each test talks to a host of its own over HTTP, while open seances are counted in the database
// file, independently of what the server answers.
class ClientSessionTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        // LoginsOfTheClients counts seances before its first login, so the seances table must
        // exist by then.
        backend::FileInfoBase::open(infoBase().string());  // the database whose seances are counted
        startHost(publication());
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, when there may be no host to
    // stop.
    void TearDown() override {
        if (host_) stopHost();
        DemoHostTest::TearDown();
    }
    // The query goes into the target as it stands, so its values must come percent-encoded, as
    // cred returns them.
    Answer login(const std::string& query, std::vector<std::string> headers = {}) {
        return exchange(port_, "POST", "/qorib/login?" + query, headers);
    }
    Answer inSession(const std::string& session, const std::string& method, const std::string& target,
                     const std::string& body = {}) {
        return exchange(port_, method, target, {"zorv-session: " + session}, body);
    }
    // Opens the database anew for each count, so it reads what the host process has committed up
    // to that moment.
    int openSeances() {
        backend::SqliteDatabase db(database().string());
        auto select = db.prepare("SELECT count(*) FROM seances WHERE closed = 0");
        return select.step() ? std::stoi(select.columnText(0)) : -1;
    }
    static std::string version(const char* v = kVersion) { return std::string("version=") + v; }
};

TEST_F(ClientSessionTest, LoginsOfTheClients) {
    // The mobile rows pin down the separator inside cred: 8.3.14.1150 gets in with
    // "Manager:manager", while 8.3.14.1151 is refused that with 403 and gets in with the backspace
    // cred uses by default.
    const std::string mobile = "User-Agent: MobileClient/8.3 (Android)";
    struct Case {
        const char* name;
        std::string method, query;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"desktop client", "POST", version() + "&cred=" + cred("Clerk", "clerk") + kClient, {}, 200},
        {"GET", "GET", version() + "&cred=" + cred("Clerk", "clerk") + kClient, {}, 405},
        {"no client id", "POST", version() + "&cred=" + cred("Clerk", "clerk"), {}, 400},
        {"another desktop version", "POST", version("8.3.19.1228") + "&cred=" + cred("Clerk", "clerk") + kClient, {}, 409},
        {"wrong password", "POST", version() + "&cred=" + cred("Clerk", "nope") + kClient, {}, 403},
        {"no right of the client", "POST", version() + "&cred=" + cred("Exchange", "exchange") + kClient, {}, 412},
        {"mobile 8.3.14.1150 with ':'", "POST", version("8.3.14.1150") + "&cred=" + cred("Manager", "manager", ':') + kClient,
         {mobile}, 200},
        {"mobile 8.3.14.1151 with ':'", "POST", version("8.3.14.1151") + "&cred=" + cred("Manager", "manager", ':') + kClient,
         {mobile}, 403},
        {"mobile 8.3.14.1151", "POST", version("8.3.14.1151") + "&cred=" + cred("Manager", "manager") + kClient, {mobile},
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Successful rows do not log out, so the count grows through the table and each row is
        // measured against the count just before it. The desktop row raises it by one, and the GET
        // row after it must leave it there.
        const int before = openSeances();
        const Answer answer = exchange(port_, c.method, "/qorib/login?" + c.query, c.headers);
        EXPECT_EQ(answer.status, c.status) << answer;
        EXPECT_EQ(openSeances(), before + (c.status == 200 ? 1 : 0)) << "a failed login leaves no seance open";
        if (c.status != 200) continue;
        core::Guid seance;
        EXPECT_TRUE(core::from_string(answer.header("zorv-session"), seance)) << answer.head;
        EXPECT_NE(answer.body.find("ApplicationInfo"), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find("Demo configuration"), std::string::npos) << answer.body;
    }
}

// A login with a second factor takes two requests. The first has the right password and is
// answered with error -14 and a state naming a seance; the second repeats the credentials and
// sends that seance back with the one-time code.
TEST_F(ClientSessionTest, TheSecondFactorOfOathtool) {
    auto start = [&] {
        const Answer first = login(version() + "&cred=" + cred("Auditor", "auditor") + kClient);
        EXPECT_EQ(first.header("zorv-error-code"), "-14") << first;
        const std::string state = first.header("zorv-second-factor");
        // Skips the one-digit code and its colon and takes the 36 characters of the UUID. The size
        // check keeps substr from throwing when the header is missing.
        return state.size() > 2 ? state.substr(2, 36) : std::string();
    };
    auto continueWith = [&](const std::string& seance, const std::string& code) {
        // %3A is an encoded colon, so the parameter arrives as "1:seance:code", the three fields
        // parseSecondFactorState splits.
        return login(version() + "&Data2FA=1%3A" + seance + "%3A" + code + "&cred=" + cred("Auditor", "auditor") + kClient);
    };
    const std::string seance = start();
    const std::string code = oathtoolCode();
    // The code is empty when oathtool is not installed; stopping here keeps that from looking like
    // a refused login.
    ASSERT_EQ(code.size(), 6u) << "oathtool --totp gives six digits";
    // Sends 000000 unless that happens to be the right code. It goes first on purpose: the seance
    // has to survive a wrong code for the next login to finish it.
    EXPECT_NE(continueWith(seance, code == "000000" ? "111111" : "000000").status, 200) << "a wrong code";
    const Answer done = continueWith(seance, code);
    EXPECT_EQ(done.status, 200) << done;
    // The second request completes the seance the first one began instead of opening another.
    EXPECT_EQ(done.header("zorv-session"), seance);
    // Ping serves as the probe for a live seance, since without one it is refused with 403.
    EXPECT_EQ(inSession(seance, "GET", "/qorib/ping").status, 200);

    // A new start gives a seance still waiting for its code, so the refusal comes from the used
    // code and not from a seance already logged in.
    EXPECT_NE(continueWith(start(), code).status, 200) << "a code is used once";
    const std::string other = start();
    EXPECT_NE(login(version() + "&sid=" + other + "&cred=" + cred("Auditor", "auditor") + kClient).status, 200)
        << "the password alone does not finish the login";
    // Checks the seance itself as well as the login's status: a 200 here would mean that the
    // second factor can be skipped.
    EXPECT_NE(inSession(other, "GET", "/qorib/ping").status, 200);
}

// The seance a login's request is bound to (zorv-session) and does not continue.
TEST_F(ClientSessionTest, ALoginEndsTheSeanceItNamesOnlyOnceItSucceeded) {
    const std::string right = version() + "&cred=" + cred("Clerk", "clerk") + kClient;
    const std::string wrong = version() + "&cred=" + cred("Clerk", "nope") + kClient;
    const std::string named = login(right).header("zorv-session");
    ASSERT_FALSE(named.empty());

    EXPECT_EQ(login(wrong, {"zorv-session: " + named}).status, 403);
    EXPECT_EQ(inSession(named, "GET", "/qorib/ping").status, 200) << "a failed login leaves it alive";

    const Answer replacing = login(right, {"zorv-session: " + named});
    EXPECT_EQ(replacing.status, 200) << replacing;
    const std::string fresh = replacing.header("zorv-session");
    // Were both ids the same, the two pings below would contradict each other, one expecting an
    // ended seance and the other a live one.
    EXPECT_NE(fresh, named);
    EXPECT_NE(inSession(named, "GET", "/qorib/ping").status, 200) << "a successful login ends it";
    EXPECT_EQ(inSession(fresh, "GET", "/qorib/ping").status, 200);

    // A seance that is ended or unknown is ignored: the login starts its own.
    for (const std::string& gone : {named, core::to_string(core::create_UUID()).toUtf8()}) {
        SCOPED_TRACE(gone);
        const Answer answer = login(right, {"zorv-session: " + gone});
        EXPECT_EQ(answer.status, 200) << answer;
        const std::string started = answer.header("zorv-session");
        // The server must not adopt an id the client made up or one that has ended.
        EXPECT_NE(started, gone);
        EXPECT_EQ(inSession(started, "GET", "/qorib/ping").status, 200);
    }
    // The logins in the loop had the same user and client id but did not name this seance, so it
    // must still be alive.
    EXPECT_EQ(inSession(fresh, "GET", "/qorib/ping").status, 200);
}

// A client's whole session: the login page, the login, what a started client
// reads, its desktop, its messages and the logout.
TEST_F(ClientSessionTest, AWholeClientSession) {
    // A login page needs the user list before there is a seance, so this request carries none.
    const Answer users = exchange(port_, "GET", "/qorib/users");
    ASSERT_EQ(users.status, 200);
    // The line end in the search rules out a longer name that merely begins with Clerk.
    EXPECT_NE(users.body.find("Clerk\r\n"), std::string::npos);

    const Answer logged = login(version() + "&cred=" + cred("Clerk", "clerk") + kClient);
    ASSERT_EQ(logged.status, 200) << logged;
    const std::string session = logged.header("zorv-session");

    EXPECT_EQ(inSession(session, "GET", "/qorib/about").status, 200);
    EXPECT_EQ(inSession(session, "GET", "/qorib/types").status, 200);
    EXPECT_EQ(inSession(session, "GET", "/qorib/ping").status, 200);

    const std::string desktop = R"(<?xml version="1.0"?>
<DesktopInfo xmlns="http://zorv.local/8.2/managed-application/core">
  <desktopValue1>2</desktopValue1><desktopValue2>7</desktopValue2>
  <entries1><entry value="0" hasWindowSettings="true" trailingValue="0"><name lang="en">Products</name></entry></entries1>
  <entries2/>
</DesktopInfo>)";
    // The posts within the session are numbered 1 to 4 in zorv-request-sync-id, and the count goes
    // on across the restart. They call exchange directly because inSession sends no header but the
    // session's.
    const Answer saved = exchange(port_, "POST", "/qorib/desktop", {"zorv-session: " + session, "zorv-request-sync-id: 1"},
                                  desktop);
    EXPECT_EQ(saved.status, 200) << saved;
    const Answer loaded = inSession(session, "GET", "/qorib/desktop?applyUserSettings");
    EXPECT_EQ(loaded.status, 200) << loaded;
    EXPECT_NE(loaded.body.find("<desktopValue2>7</desktopValue2>"), std::string::npos) << loaded.body;

    // The desktop is kept across a restart of the server.
    stopHost();
    // No second login follows, so the seance has to outlive the host along with the desktop.
    startHost(publication());
    const Answer reloaded = inSession(session, "GET", "/qorib/desktop?applyUserSettings");
    EXPECT_NE(reloaded.body.find("<desktopValue2>7</desktopValue2>"), std::string::npos) << reloaded;
    const Answer sdc = inSession(session, "GET", "/qorib/sdc");
    EXPECT_EQ(sdc.status, 200) << sdc;
    // The max-age is in seconds: 365 * 24 * 3600 = 31536000, one year.
    EXPECT_NE(sdc.header("Cache-Control").find("max-age=31536000"), std::string::npos) << sdc.head;
    EXPECT_EQ(exchange(port_, "POST", "/qorib/refresh", {"zorv-session: " + session, "zorv-request-sync-id: 2"}).status,
              200);

    const Answer messages =
        exchange(port_, "POST", "/qorib/messages", {"zorv-session: " + session, "zorv-request-sync-id: 3"});
    EXPECT_EQ(messages.status, 204) << messages;
    const Answer loggedOut =
        exchange(port_, "POST", "/qorib/logout", {"zorv-session: " + session, "zorv-request-sync-id: 4"});
    EXPECT_EQ(loggedOut.status, 200) << loggedOut;
    EXPECT_NE(inSession(session, "GET", "/qorib/ping").status, 200) << "the closed seance is never attached again";
}

}  // namespace
