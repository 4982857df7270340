// The login command /qorib/login against the file infobase stand-in: client
// versions, credentials, the second factor, privileged mode, the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "FileInfoBaseUsers.h"
#include "PontrelInfoBaseServerImpl.h"
#include "RoadFixture.h"
#include "SqliteDatabase.h"
#include "core/Base64.h"
#include "core/Logger.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// Exercises the login command against a real database file seeded with three users, from the query
// string to the session that results. The helpers build encoded credentials and one-time codes,
// login() posts them without a session, and openSeances() reads the database to see what the
// server left behind. A successful login is confirmed by using the returned session for a ping.
// The second-factor test carries a waiting seance from one call to the next, so its steps depend
// on their order.
constexpr const char* kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // base32 of "12345678901234567890"
constexpr const char* kPlatform = "8.3.19.1229";
// Starts with an ampersand so that it can be appended to any query.
const std::string kClient = "&clnId=5b0cb8a9-3f0e-4d8b-9d7a-1c2e3f405162";

// Base64 output may contain +, / and =, which have meanings of their own in a query, so the result
// is URL-encoded as well. The default separator is a backspace, and the older mobile format passes
// a colon.
std::string cred(const std::string& user, const std::string& password, char separator = '\b') {
    return core::url_encode(WString::fromUtf8(core::encode_base64(user + separator + password))).toUtf8();
}

// The code depends on the number of whole 30-second steps since the epoch. For example, second 95
// gives 95 / 30 = step 3, which lasts until second 119.
std::string totp(std::int64_t offsetSteps = 0) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const auto key = backend::decodeBase32(kSecret);
    return backend::oneTimePassword(*key, static_cast<std::uint64_t>(now / 30 + offsetSteps));
}

class LoginCommandTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        // A new database, seeded with these users.
        std::ostringstream description;
        // passwordHash() is inserted without quotes around it, so it must supply a complete JSON
        // value. The users differ on purpose: only Admin has the MobileClient and Administration
        // rights, and only Auditor has a second factor.
        description << R"({"name": "Login", "versionCode": 217, "users": [
                 {"name": "Admin", "password": )" << passwordHash("adm1n") << R"(, "rights": ["WebClient", "MobileClient", "Administration"]},
                 {"name": "Clerk", "password": )" << passwordHash("cl3rk") << R"(, "rights": ["WebClient"]},
                 {"name": "Auditor", "password": )" << passwordHash("aud1t") << R"(, "rights": ["WebClient"],
                  "secondFactor": {"secret": ")" << kSecret << R"("}}]})";
        reopenWithConfiguration(description.str());
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
    }
    Answer login(const std::string& query, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return send("POST", "/qorib/login?" + query, core::kNullGuid, std::move(headers));
    }
    // Counts through a database object of its own, so the result reflects what is stored in the
    // file. An empty table still gives a row holding 0, and -1 means that no row came back.
    int openSeances() {
        backend::SqliteDatabase db((directory / backend::FileInfoBase::kDatabaseFileName).string());
        auto select = db.prepare("SELECT count(*) FROM seances WHERE closed = 0");
        return select.step() ? std::stoi(select.columnText(0)) : -1;
    }
    static std::string version(const char* v = kPlatform) { return std::string("version=") + v; }
};

}  // namespace

TEST_F(LoginCommandTest, ClientsCredentialsAndVersions) {
    // This header is what makes a case a mobile login. Without it the version must equal the
    // platform's exactly, so 8.3.19.1228 and a fifth part both give 409. With it, older versions
    // such as 8.3.14.1150 are accepted. That version still sends credentials with a colon, while
    // 8.3.14.1151 is refused with a colon and accepted with a backspace.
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
        // Taken anew for each case, because sessions from earlier successful cases stay open and
        // only the difference matters.
        const int before = openSeances();
        const Answer a = login(c.query, c.headers);
        EXPECT_EQ(a.status, c.status) << c.name << "\n" << a.body;
        if (c.status == 200) {
            core::Guid seance;
            EXPECT_TRUE(core::from_string(a.header("zorv-session"), seance)) << c.name;
            EXPECT_EQ(openSeances(), before + 1) << c.name;
            // The returned id must work as a session, not merely parse as one.
            EXPECT_EQ(send("GET", "/qorib/ping", seance).status, 200u) << c.name;
        } else {
            EXPECT_EQ(openSeances(), before) << c.name << ": a failed login leaves no seance open";
        }
    }
    EXPECT_EQ(send("GET", "/qorib/login", core::kNullGuid).status, 405u);
    EXPECT_EQ(send("POST", "/qorib/login/x", core::kNullGuid).status, 404u);
}

TEST_F(LoginCommandTest, SecondFactorContinuesTheSeance) {
    // The first call answers -14 and names the seance waiting for the factor.
    auto start = [&] {
        const Answer first = login(version() + "&cred=" + cred("Auditor", "aud1t") + kClient);
        EXPECT_EQ(first.header("zorv-error-code"), "-14") << first.body;
        const std::string state = first.header("zorv-second-factor");
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(state.rfind("1:", 0), 0u) << state;
        // Skips the two characters of "1:" and takes the textual guid, which is 32 hex digits plus
        // 4 hyphens.
        return state.substr(2, 36);
    };
    const std::string seance = start();
    core::Guid id;
    ASSERT_TRUE(core::from_string(seance, id)) << seance;
    EXPECT_NE(send("GET", "/qorib/ping", id).status, 200u) << "no session before the factor";

    auto continueWith = [&](const std::string& pending, const std::string& code) {
        // The factor travels as "1:", the waiting seance, a colon and the code. The password is
        // sent again with it.
        return login(version() + "&Data2FA=" + core::url_encode(WString::fromUtf8("1:" + pending + ":" + code)).toUtf8() +
                     "&cred=" + cred("Auditor", "aud1t") + kClient);
    };
    // Picks a code that differs from the current one, even in the rare case where the current one
    // is all zeros.
    const Answer wrong = continueWith(seance, totp() == "000000" ? "111111" : "000000");
    EXPECT_EQ(wrong.header("zorv-error-code"), "-14") << "a wrong code is refused: " << wrong.body;
    EXPECT_NE(send("GET", "/qorib/ping", id).status, 200u);

    // Kept in a variable because the replay below must send this very code, and a second totp()
    // call could fall into the next step.
    const std::string code = totp();
    const Answer done = continueWith(seance, code);
    EXPECT_EQ(done.status, 200u) << done.body;
    // The session is the seance named by the first call, so the login was continued and the
    // earlier wrong code had not ended it.
    EXPECT_EQ(done.header("zorv-session"), seance);
    EXPECT_EQ(send("GET", "/qorib/ping", id).status, 200u);

    // A code is accepted once: the same code cannot finish another login.
    const std::string again = start();
    // Uses a fresh waiting seance, so the refusal comes from the code and not from a seance that
    // is already logged in.
    EXPECT_NE(continueWith(again, code).status, 200u) << "a used code";
    // Naming the waiting seance with the password alone does not log in.
    const std::string other = start();
    const Answer passwordOnly = login(version() + "&sid=" + other + "&cred=" + cred("Auditor", "aud1t") + kClient);
    EXPECT_NE(passwordOnly.status, 200u);
    core::Guid otherId;
    ASSERT_TRUE(core::from_string(other, otherId));
    EXPECT_NE(send("GET", "/qorib/ping", otherId).status, 200u);
}

TEST_F(LoginCommandTest, TheLogShowsNoSecrets) {
    std::mutex mutex;
    std::string log;
    // Level and sink are static, shared by the whole process, so the level is saved here and put
    // back afterwards.
    const core::LogLevel previousLevel = core::RODE_LoggerBase::level();
    core::RODE_LoggerBase::setLevel(core::LogLevel::Trace);
    // The sink captures local variables by reference and must be removed before the test returns.
    // The lock covers records arriving from several threads.
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& record) {
        std::lock_guard lock(mutex);
        for (const auto& property : record.properties) log += property.second.toUtf8() + "\n";
    });
    // One refused and one successful login, so the records of both outcomes are searched.
    login(version() + "&cred=" + cred("Clerk", "s3cret-pw") + kClient);
    login(version() + "&cred=" + cred("Clerk", "cl3rk") + kClient);
    core::RODE_LoggerBase::setSink(nullptr);
    core::RODE_LoggerBase::setLevel(previousLevel);
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos) << log;
    EXPECT_EQ(log.find("cl3rk"), std::string::npos) << log;
    // Without this check an empty log would pass the two searches above.
    EXPECT_NE(log.find("pwd:***"), std::string::npos) << "the login data are logged with the password masked";
}
