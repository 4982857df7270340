// The login command /qorib/login against the file infobase stand-in: client
// versions, credentials, the second factor and its state, privileged mode,
// the log, and the steps of a secured-password exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "FileInfoBaseUsers.h"
#include "RoadFixture.h"
#include "SqliteDatabase.h"
#include "core/Base64.h"
#include "core/Logger.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"
#include "session/LoginData.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

constexpr const char* kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // base32 of "12345678901234567890"
// The version a desktop client has to name exactly: the table below gets 409 for another last
// number, for a fifth part and for no version.
constexpr const char* kPlatform = "8.3.19.1229";
const std::string kClient = "&clnId=5b0cb8a9-3f0e-4d8b-9d7a-1c2e3f405162";

// Joins user, separator and password, then encodes twice: base64 can hold '+', '/' and '=', which
// would not survive in a query unescaped. The separator is a backspace, or ':' for the old mobile
// format.
std::string cred(const std::string& user, const std::string& password, char separator = '\b') {
    return core::url_encode(WString::fromUtf8(core::encode_base64(user + separator + password))).toUtf8();
}

// The time of the infobase's logins in these tests, fixed so that no time
// step ends while a test runs.
constexpr std::chrono::seconds kLoginTime{1'234'567'890};

// The one-time password of kSecret for the step of kLoginTime and `offsetSteps` steps away.
std::string totp(std::int64_t offsetSteps = 0) {
    const auto key = backend::decodeBase32(kSecret);
    // Whole division gives the number of the step that holds kLoginTime. The offset is added while
    // the number is still signed, so that -1 means the step before; only the sum is made unsigned.
    const std::int64_t step = kLoginTime.count() / backend::kOneTimePasswordStepSeconds;
    return backend::oneTimePassword(*key, static_cast<std::uint64_t>(step + offsetSteps));
}

// Logs in over HTTP against a database seeded for each test, then checks three things: the
// answer's headers, the seances left open in the database, and whether /qorib/ping accepts the
// seance.
class LoginCommandTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        // A new database, seeded with these users.
        std::ostringstream description;
        // The users differ in what the tests need: only Admin has the rights MobileClient and
        // Administration, and only Auditor has a second factor. The result of passwordHash() is
        // put in without quotes, so it has to be a complete JSON value by itself.
        description << R"({"name": "Login", "versionCode": 217, "users": [
                 {"name": "Admin", "password": )" << passwordHash("adm1n") << R"(, "rights": ["WebClient", "MobileClient", "Administration"]},
                 {"name": "Clerk", "password": )" << passwordHash("cl3rk") << R"(, "rights": ["WebClient"]},
                 {"name": "Auditor", "password": )" << passwordHash("aud1t") << R"(, "rights": ["WebClient"],
                  "secondFactor": {"secret": ")" << kSecret << R"("}}]})";
        reopenWithConfiguration(description.str());
        // Set after the reopening and before any login. The infobase and totp() must count from
        // the same moment, or the codes made here would belong to other steps than the ones it
        // checks.
        infoBase->setAuthenticationClock([] { return std::chrono::system_clock::time_point(kLoginTime); });
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
    }
    Answer login(const std::string& query, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return send("POST", "/qorib/login?" + query, core::kNullGuid, std::move(headers));
    }
    // Counts in the database file itself, through a connection of its own, so a seance left behind
    // by a refused login is seen even though no answer names it. -1 stands for a query without a
    // row and matches no real count.
    int openSeances() {
        backend::SqliteDatabase db((directory / backend::FileInfoBase::kDatabaseFileName).string());
        auto select = db.prepare("SELECT count(*) FROM seances WHERE closed = 0");
        return select.step() ? std::stoi(select.columnText(0)) : -1;
    }
    static std::string version(const char* v = kPlatform) { return std::string("version=") + v; }

    // Auditor's first call answers -14 and names the seance waiting for the factor.
    std::string startSecondFactor() {
        const Answer first = login(version() + "&cred=" + cred("Auditor", "aud1t") + kClient);
        EXPECT_EQ(first.header("zorv-error-code"), "-14") << first.body;
        const std::string state = first.header("zorv-second-factor");
        EXPECT_EQ(state.rfind("1:", 0), 0u) << state;
        // The state reads "1:<seance>:...": 2 characters are skipped, and the next 36 are the
        // length of a UUID in text form.
        return state.substr(2, 36);
    }
    // The same login again with the second-factor state "1:<seance>:<code>".
    Answer continueWith(const std::string& seance, const std::string& code) {
        // The credentials are sent again with the state, since the state alone does not log in.
        // The state is escaped as a whole, colons included.
        return login(version() + "&Data2FA=" + core::url_encode(WString::fromUtf8("1:" + seance + ":" + code)).toUtf8() +
                     "&cred=" + cred("Auditor", "aud1t") + kClient);
    }
    // A code that is not the current one.
    static std::string wrongCode() { return totp() == "000000" ? "111111" : "000000"; }
};

}  // namespace

TEST_F(LoginCommandTest, ClientsCredentialsAndVersions) {
    const std::pair<std::string, std::string> mobile{"User-Agent", "MobileClient/8.3 (Android)"};
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::pair<std::string, std::string>> headers;
        std::uint32_t status;
    } cases[] = {
        {"desktop", version() + "&cred=" + cred("Clerk", "cl3rk") + kClient, {}, 200},
        {"wrong password", version() + "&cred=" + cred("Clerk", "wrong") + kClient, {}, 403},
        {"unknown user", version() + "&cred=" + cred("Nobody", "cl3rk") + kClient, {}, 403},
        {"no client id", version() + "&cred=" + cred("Clerk", "cl3rk"), {}, 400},
        {"other version", version("8.3.19.1228") + "&cred=" + cred("Clerk", "cl3rk") + kClient, {}, 409},
        {"fifth part", version("8.3.19.1229.1") + "&cred=" + cred("Clerk", "cl3rk") + kClient, {}, 409},
        {"no version", "cred=" + cred("Clerk", "cl3rk") + kClient, {}, 409},
        {"no credentials", version() + kClient, {}, 403},
        {"mobile old format", version("8.3.14.1150") + "&cred=" + cred("Admin", "adm1n", ':') + kClient, {mobile}, 200},
        {"mobile old format refused later", version("8.3.14.1151") + "&cred=" + cred("Admin", "adm1n", ':') + kClient,
         {mobile}, 403},
        {"mobile new format", version("8.3.14.1151") + "&cred=" + cred("Admin", "adm1n") + kClient, {mobile}, 200},
        {"mobile too old", version("8.3.9.0") + "&cred=" + cred("Admin", "adm1n") + kClient, {mobile}, 409},
        {"mobile too new", version("8.3.20.1") + "&cred=" + cred("Admin", "adm1n") + kClient, {mobile}, 409},
        {"two separators", version() + "&cred=" + cred("Clerk", std::string("cl3rk") + '\b' + "x") + kClient, {}, 403},
        {"privileged clerk", version() + "&prmod&cred=" + cred("Clerk", "cl3rk") + kClient, {}, 403},
        {"privileged admin", version() + "&prmod&cred=" + cred("Admin", "adm1n") + kClient, {}, 200},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, because the successful logins before it leave their seances
        // open; only the difference counts.
        const int before = openSeances();
        const Answer a = login(c.query, c.headers);
        EXPECT_EQ(a.status, c.status) << c.name << "\n" << a.body;
        if (c.status == 200) {
            core::Guid seance;
            EXPECT_TRUE(core::from_string(a.header("zorv-session"), seance)) << c.name;
            EXPECT_EQ(openSeances(), before + 1) << c.name;
            // The header alone would not prove a login: the seance it names must also serve a
            // request.
            EXPECT_EQ(send("GET", "/qorib/ping", seance).status, 200u) << c.name;
        } else {
            EXPECT_EQ(openSeances(), before) << c.name << ": a failed login leaves no seance open";
        }
    }
    // The path exists only for POST, so GET is 405; a longer path is no command at all and is 404.
    EXPECT_EQ(send("GET", "/qorib/login", core::kNullGuid).status, 405u);
    EXPECT_EQ(send("POST", "/qorib/login/x", core::kNullGuid).status, 404u);
}

TEST_F(LoginCommandTest, SecondFactorContinuesTheSeance) {
    const std::string seance = startSecondFactor();
    core::Guid id;
    ASSERT_TRUE(core::from_string(seance, id)) << seance;
    EXPECT_NE(send("GET", "/qorib/ping", id).status, 200u) << "no session before the factor";

    // A wrong code does not use up the waiting seance: the good code further down finishes the
    // same one.
    const Answer wrong = continueWith(seance, wrongCode());
    EXPECT_EQ(wrong.header("zorv-error-code"), "-14") << "a wrong code is refused: " << wrong.body;
    EXPECT_NE(send("GET", "/qorib/ping", id).status, 200u);

    // The checker's window is one step either way: the previous step's code is good.
    const std::string code = totp(-1);
    const Answer done = continueWith(seance, code);
    EXPECT_EQ(done.status, 200u) << done.body;
    // The login goes on with the seance named in the first answer and does not open a second one.
    EXPECT_EQ(done.header("zorv-session"), seance);
    EXPECT_EQ(send("GET", "/qorib/ping", id).status, 200u);

    // A code is accepted once: the same code cannot finish another login.
    const std::string again = startSecondFactor();
    EXPECT_NE(continueWith(again, code).status, 200u) << "a used code";
    // Counted from the clock's step n, the code of n-1 is spent and n+2 lies outside the window,
    // so both are refused. The code of n+1 is inside it and still unused, and it finishes the same
    // seance after the two refusals.
    EXPECT_NE(continueWith(again, totp(2)).status, 200u) << "two steps ahead";
    const Answer next = continueWith(again, totp(1));
    EXPECT_EQ(next.status, 200u) << "the next step's code: " << next.body;
    EXPECT_EQ(next.header("zorv-session"), again);
    // Naming the waiting seance with the password alone does not log in.
    const std::string other = startSecondFactor();
    // The seance is given as sid, without Data2FA: the right password must not stand in for the
    // code.
    const Answer passwordOnly = login(version() + "&sid=" + other + "&cred=" + cred("Auditor", "aud1t") + kClient);
    EXPECT_NE(passwordOnly.status, 200u);
    core::Guid otherId;
    ASSERT_TRUE(core::from_string(other, otherId));
    EXPECT_NE(send("GET", "/qorib/ping", otherId).status, 200u);
}

TEST_F(LoginCommandTest, TheLogShowsNoSecrets) {
    std::mutex mutex;
    std::string log;
    // Level and sink belong to the whole process. The level is saved to be put back for the tests
    // that follow, and the sink must be taken off before `log` and `mutex` go, since it holds
    // references to them.
    const core::LogLevel previousLevel = core::RODE_LoggerBase::level();
    core::RODE_LoggerBase::setLevel(core::LogLevel::Trace);
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& record) {
        std::lock_guard lock(mutex);
        // Gathers the values of all properties, whatever their names, so a password is found in
        // whichever one it turns up.
        for (const auto& property : record.properties) log += property.second.toUtf8() + "\n";
    });
    // One refused and one successful login, so that the log of both outcomes is searched for the
    // password.
    login(version() + "&cred=" + cred("Clerk", "s3cret-pw") + kClient);
    login(version() + "&cred=" + cred("Clerk", "cl3rk") + kClient);
    core::RODE_LoggerBase::setSink(nullptr);
    core::RODE_LoggerBase::setLevel(previousLevel);
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos) << log;
    EXPECT_EQ(log.find("cl3rk"), std::string::npos) << log;
    // Also keeps the two searches above from passing for nothing: with an empty log they would
    // hold as well.
    EXPECT_NE(log.find("pwd:***"), std::string::npos) << "the login data are logged with the password masked";
}

TEST_F(LoginCommandTest, ASecondFactorStateWhoseSeanceIsNoUuidContinuesNoSeance) {
    const std::string pending = startSecondFactor();
    core::Guid pendingId;
    ASSERT_TRUE(core::from_string(pending, pendingId)) << pending;
    // A state that names the null seance: the login opens a seance of its
    // own, whose second factor refuses the code.
    const Answer asNone = continueWith(core::to_string(core::kNullGuid).toUtf8(), wrongCode());
    // The yardstick for the loop: each malformed seance field must end with the same status and
    // the same leading code as the null seance does.
    ASSERT_EQ(asNone.header("zorv-error-code"), "-14") << asNone.body;
    // The first two characters of the state: its one-digit code and the colon.
    const std::string noneCode = asNone.header("zorv-second-factor").substr(0, 2);

    // No UUID at all, an empty field, and the waiting seance's own id made one character too short
    // (35) and one too long (37). The last two would find that seance if the text were cut or
    // matched in part.
    for (const std::string& field : {std::string("not-a-uuid"), std::string(), pending.substr(1), pending + "0"}) {
        SCOPED_TRACE(field);
        const int before = openSeances();
        const Answer a = continueWith(field, wrongCode());
        EXPECT_EQ(a.status, asNone.status);
        EXPECT_EQ(a.header("zorv-error-code"), "-14") << a.body;
        const std::string state = a.header("zorv-second-factor");
        EXPECT_EQ(state.substr(0, 2), noneCode) << state;
        EXPECT_EQ(state.find(pending), std::string::npos) << "the waiting seance is not attached: " << state;
        EXPECT_EQ(openSeances(), before + 1) << "a seance of its own, as for a login that names none";
    }
    // The waiting seance is as it was: none of the attempts has turned it into a session.
    EXPECT_NE(send("GET", "/qorib/ping", pendingId).status, 200u);

    // Without credentials the state changes nothing: refused as the same login without it.
    const Answer bare = login(version() + kClient);
    // "x:y:z" has the three fields a state needs, so the missing credentials decide and the answer
    // is a plain 403. "1:<seance>" below has only two, and that is answered with code 18 although
    // no credentials were sent.
    const Answer withState = login(version() + "&Data2FA=x:y:z" + kClient);
    EXPECT_EQ(bare.status, 403u);
    EXPECT_EQ(withState.status, bare.status) << withState.body;
    EXPECT_TRUE(withState.header("zorv-second-factor").empty());
    EXPECT_EQ(login(version() + "&Data2FA=1:" + pending + kClient).header("zorv-second-factor").rfind("18:", 0), 0u)
        << "fewer than three fields are a wrong protocol";
}

namespace {

// The stand-in's runtime with a secured-password exchange whose steps the
// test gives by the text of the client's request.
class ScriptedExchangeRuntime : public TestObject<host::IRuntimeEnvironment> {
public:
    struct Step {
        SecuredPasswordPhase phase;
        const char* answer;
        const char* user;      // the user the step establishes; null: none
        const char* password;  // the password it hands back; null: unchanged
        // Goes into the user record's value32 at every step, also at one that establishes nobody.
        std::uint32_t secondFactorState = 1;
    };

    // All calls but the exchange go to the runtime that was registered before, so connections and
    // messages work as in the other login tests.
    void openConnection(ComPtr<host::IInfoBaseContext>& connection, const WString& connectString, std::uint32_t a,
                        const WString& applicationName, bool b, std::int32_t code,
                        const host::RuntimeConnectionRecord& record, bool c, core::IUnknown* tracker, std::uint32_t d,
                        const host::SeanceDebugSettings& debug, bool e, std::uint32_t f, const Guid* seanceId,
                        std::uint32_t g, std::uint32_t platformVersion) override {
        inner->openConnection(connection, connectString, a, applicationName, b, code, record, c, tracker, d, debug, e,
                              f, seanceId, g, platformVersion);
    }
    void fillRuntimeRecord(std::array<std::uint8_t, 24>& record) override { inner->fillRuntimeRecord(record); }
    WString getMessageText(std::int32_t code, const WString& argument) override {
        return inner->getMessageText(code, argument);
    }
    ComPtr<host::IInfoBaseContext> getCurrentInfoBaseContext() override { return inner->getCurrentInfoBaseContext(); }
    void exchangeSecuredPassword(WString& answer, const WString& request, host::IInfoBaseContext*, bool,
                                 std::uint32_t& phase, host::ContextInfoRecord& userInfo, WString& password) override {
        // Counted before the look-up, so a request the script does not know counts too. The tests
        // use the number to prove that the exchange was not called.
        ++exchanges;
        const auto step = steps.find(request.toUtf8());
        // A request outside the script fails with an exception instead of getting an empty answer,
        // so a changed request text shows up at once.
        if (step == steps.end()) throw backend::InfoBaseException(7, u"no such step of the exchange");
        answer = WString::fromUtf8(step->second.answer);
        phase = static_cast<std::uint32_t>(step->second.phase);
        // A null user or password leaves the caller's value as it was, which differs from handing
        // back an empty text.
        if (step->second.user) userInfo.text1 = WString::fromUtf8(step->second.user);
        if (step->second.password) password = WString::fromUtf8(step->second.password);
        userInfo.value32 = step->second.secondFactorState;
    }

    // Holds its own reference to the runtime that the script stands in front of.
    ComPtr<host::IRuntimeEnvironment> inner;
    std::map<std::string, Step> steps;
    int exchanges = 0;
};

class LoginExchangeTest : public LoginCommandTest {
protected:
    void SetUp() override {
        LoginCommandTest::SetUp();
        // Must come before registerService below: asked afterwards, the process would give the
        // script itself, and each forwarded call would end up calling itself.
        runtime.inner = ComPtr<host::IRuntimeEnvironment>(processObject->queryService<host::IRuntimeEnvironment>());
        // "hello" only answers the client, "proof" establishes Clerk with the password seeded for
        // him, and "proof2f" names the same user but asks for a second factor.
        runtime.steps = {
            {"hello", {SecuredPasswordPhase::kAnswerClient, "challenge", nullptr, nullptr}},
            {"proof", {SecuredPasswordPhase::kUserEstablished, "", "Clerk", "cl3rk"}},
            {"proof2f", {SecuredPasswordPhase::kUserEstablishedSecondFactor, "", "Clerk", "cl3rk", 3}},
        };
        processObject->registerService(host::IRuntimeEnvironment::iid, &runtime);
    }
    // A login whose JSON body carries the client's step of the exchange.
    Answer step(const std::string& query, const std::string& cred) {
        // `query` is appended last and so starts with '&' or is empty. `cred` here is the text of
        // the step, which is put into the JSON unescaped, and not the function of that name.
        return send("POST", "/qorib/login?" + version() + kClient + query, core::kNullGuid,
                    {{"Content-Type", "application/json; charset=utf-8"}}, R"({"cred": ")" + cred + R"("})");
    }
    // Outlives the host process, which holds it as a service.
    ScriptedExchangeRuntime runtime;
};

}  // namespace

TEST_F(LoginExchangeTest, PhasesOfTheSecuredPasswordExchange) {
    // The first step opens a seance and answers the server's step: nobody is authenticated yet.
    const int before = openSeances();
    const Answer first = step("", "hello");
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_NE(first.header("Content-Type").find("application/json"), std::string::npos);
    EXPECT_NE(first.body.find("\"cred\""), std::string::npos) << first.body;
    EXPECT_NE(first.body.find("\"challenge\""), std::string::npos) << first.body;
    const std::string seance = first.header("zorv-session");
    core::Guid id;
    ASSERT_TRUE(core::from_string(seance, id)) << seance;
    EXPECT_EQ(openSeances(), before + 1);
    // The 200 and the session header of the first step are no login yet: the seance is open but
    // serves no request.
    EXPECT_NE(send("GET", "/qorib/ping", id).status, 200u) << "the exchange has not established the user yet";

    // The next step on that seance establishes the user: the login completes.
    const Answer second = step("&sid=" + seance, "proof");
    ASSERT_EQ(second.status, 200u) << second.body;
    EXPECT_EQ(second.header("zorv-session"), seance);
    EXPECT_NE(second.body.find("ApplicationInfo"), std::string::npos) << second.body;
    EXPECT_EQ(send("GET", "/qorib/ping", id).status, 200u);
    EXPECT_EQ(runtime.exchanges, 2);

    // A seance whose user is authenticated takes no further step of the exchange.
    EXPECT_EQ(step("&sid=" + seance, "proof").status, 200u);
    EXPECT_EQ(runtime.exchanges, 2);

    // A step that asks for a second factor of a user who has none is refused (status 5).
    const std::string other = step("", "hello").header("zorv-session");
    core::Guid otherId;
    ASSERT_TRUE(core::from_string(other, otherId)) << other;
    const Answer refused = step("&sid=" + other, "proof2f");
    EXPECT_EQ(refused.header("zorv-error-code"), "-14") << refused.body;
    // The code is followed by the seance and an empty last field. Clerk is seeded without a
    // secondFactor, so there is nothing to check a code against.
    EXPECT_EQ(refused.header("zorv-second-factor"), "5:" + other + ":");
    EXPECT_NE(send("GET", "/qorib/ping", otherId).status, 200u);
}
