// What a login asks of the file infobase: the check of credentials, the
// second-factor service over the infobase's one-time passwords, privileged
// mode and the confirmation of an authentication.
#include <chrono>
#include <fstream>
#include <thread>

#include "BackendFixture.h"
#include "FileInfoBaseUsers.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "host/Login.h"

namespace backend_test {
namespace {

using core::WString;

// Base32 of RFC 6238's test key "12345678901234567890".
constexpr const char* kAuditorSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// The raw bytes that kAuditorSecret encodes. The users file carries the Base32 text while
// currentCode computes from these bytes, so the two constants must change together or every code
// of the auditor is refused.
constexpr std::string_view kAuditorKey = "12345678901234567890";

// Returns a complete JSON string, quotes included, ready to be joined into the users array. The
// lowest permitted iteration count keeps each derivation short, as nearly every test here derives
// several.
std::string hashOf(const char* password) {
    return "\"" + backend::hashPassword(password, backend::kMinPasswordIterations) + "\"";
}

// Each fixture has its own directory, so the configuration is written anew for each test. Empty
// has neither password nor rights, and only Auditor has a second factor; the expected results
// below rest on these differences.
void writeUsers(const TemporaryDirectory& directory) {
    // Static, so the three passwords are hashed once in the process and later tests write the same
    // text.
    static const std::string users =
        "[{\"name\": \"Admin\", \"fullName\": \"The administrator\", \"password\": " + hashOf("s3cret") +
        ", \"rights\": [\"WebClient\", \"Administration\"]},"
        " {\"name\": \"Clerk\", \"fullName\": \"Warehouse clerk\", \"password\": " + hashOf("clerk") +
        ", \"rights\": [\"WebClient\"]},"
        " {\"name\": \"Empty\"},"
        " {\"name\": \"Auditor\", \"fullName\": \"Auditor\", \"password\": " + hashOf("4ud1t-pw") +
        ", \"rights\": [\"WebClient\"], \"secondFactor\": {\"secret\": \"" + kAuditorSecret + "\"}}]";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before an infobase is opened on the directory.
    std::ofstream(directory.path() / FileInfoBase::kConfigurationFileName)
        << "{\"name\": \"Test\", \"versionCode\": 217, \"users\": " << users << "}";
}

// The time of the infobase's logins in these tests, fixed so that no time
// step ends while a test runs.
constexpr std::chrono::seconds kLoginTime{1'234'567'890};

// The one-time password of the auditor's key for the step of kLoginTime and `offset` steps away.
WString currentCode(int offset = 0) {
    // Whole steps since the epoch, by integer division. With steps of 30 s, for example,
    // 1234567890 / 30 gives 41152263, and an offset of -1 gives 41152262. The sum is made in
    // signed arithmetic, so a negative offset is applied before the cast to unsigned.
    const std::int64_t step = kLoginTime.count() / backend::kOneTimePasswordStepSeconds;
    return WString::fromUtf8(backend::oneTimePassword(kAuditorKey, static_cast<std::uint64_t>(step + offset)));
}

// What `action` raises: "ok", "second factor <status>", "infobase <code>".
std::string outcome(const std::function<void()>& action, Guid* seance = nullptr) {
    // Turning exceptions into text lets a table of cases state success and each kind of refusal in
    // one column. The seance is written only for a second-factor exception; otherwise the caller's
    // value stays as it was.
    try {
        action();
        return "ok";
    } catch (const backend::InfoBaseException& e) {
        return "infobase " + std::to_string(e.code());
    } catch (const core::Exception& e) {
        // An exception of another kind is no expected answer of a login, so it goes on to fail the
        // test instead of being turned into text.
        if (e.kind() != host::kSecondFactorExceptionKind) throw;
        if (seance) *seance = e.id();
        return "second factor " + std::to_string(e.errorCode());
    }
}

// Holds one infobase on a temporary directory and one connection to it, through which the tests
// check, prepare, perform and authenticate. The helpers act on the seance attached to that
// connection, so a test's calls build on each other in the order written.
class LoginInfoBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection->infoBase()->setAuthenticationClock(
            [] { return std::chrono::system_clock::time_point(kLoginTime); });
        // The services have to be registered before the query, which otherwise has nothing to
        // find. A failed ASSERT in SetUp keeps the test body from running with a null service.
        process.registerPlatformServices();
        secondFactor = process.queryService<host::ISecondFactorService>();
        ASSERT_NE(secondFactor, nullptr);
    }

    // Each call makes another connection on the same directory. Tests use a second one to tell
    // what the infobase stores from what a single connection remembers.
    ComPtr<FileInfoBaseConnection> connect() { return FileInfoBaseConnection::create(FileInfoBase::open(directory.string())); }
    // The new seance becomes the connection's current one, with no user bound until authenticate
    // succeeds. Its id is read back from the connection, and the returned object is not used.
    Guid openSeance() {
        ComPtr<core::IUnknown> result;
        connection->openSeance(result, {0, u"WebClient", u"10.0.0.5", 1, 0}, {u"en", u"en_US"}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        return connection->currentSeanceId();
    }
    std::string authenticate(const WString& user, const WString& password) {
        WString message;
        return outcome([&] { connection->authenticateUser(user, password, message, false); });
    }
    // The authenticated user of the attached seance; empty when none.
    WString seanceUser() {
        // An empty name stands both for no context information and for a seance without a user, so
        // a test that must tell them apart has to open a seance first.
        host::ContextInfoRecord record;
        return connection->getContextInfo(record) ? record.text1 : WString();
    }
    host::IInfoBaseContext* context() { return connection.get(); }
    // The record is updated in place: an accepted code turns its value32 from 3 to 1, while a
    // refused one leaves it at 3.
    std::string perform(host::ContextInfoRecord& userInfo, const WString& code, Guid* seance = nullptr) {
        return outcome([&] { secondFactor->performSecondFactor(context(), userInfo, code); }, seance);
    }
    std::string prepare(host::ContextInfoRecord& userInfo) {
        return outcome([&] { secondFactor->prepareSecondFactor(context(), userInfo); });
    }

    host::HostProcess process;
    host::ISecondFactorService* secondFactor = nullptr;
    // The order of these three members matters. They are initialised as declared, so the directory
    // exists before the users are written and the file before the connection opens it; destruction
    // runs in reverse, releasing the connection before the directory.
    TemporaryDirectory directory;
    // writeUsers returns nothing, so the comma operator supplies the value. The member exists only
    // to run the call between its two neighbours.
    const bool described = (writeUsers(directory), true);  // before the first open
    ComPtr<FileInfoBaseConnection> connection = connect();
};

TEST_F(LoginInfoBaseTest, CredentialsAreCheckedWithoutTouchingTheSeance) {
    struct Case {
        WString user, password;
        bool correct;
        WString fullName;
        std::uint32_t secondFactorState;
    };
    // The last column is the state reported in value32: 1 when no second factor is due, 3 when one
    // still has to be given. Names match by case, so "admin" is refused, and an empty password
    // passes only for the user that has none.
    const Case cases[] = {
        {u"Admin", u"s3cret", true, u"The administrator", 1},
        {u"Empty", u"", true, u"", 1},
        {u"Auditor", u"4ud1t-pw", true, u"Auditor", 3},
        {u"Admin", u"wrong", false, {}, 0},
        {u"Admin", u"", false, {}, 0},
        {u"admin", u"s3cret", false, {}, 0},
        {u"Nobody", u"s3cret", false, {}, 0},
        {u"", u"", false, {}, 0},
        {u"Admin", u"#LKTNHOG#", false, {}, 0},  // no operating-system authentication here
        {u"Empty", u"#LKTNHOG#", false, {}, 0},
        {u"", u"#LKTNHOG#", false, {}, 0},
    };
    for (const bool withSeance : {false, true}) {
        if (withSeance) openSeance();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.user.toUtf8() + " / " + c.password.toUtf8() + (withSeance ? " with a seance" : ""));
            host::ContextInfoRecord record;
            // Marker values: a refused check must leave the record exactly as the caller passed
            // it, which a default record could not show.
            record.text1 = u"untouched";
            record.value32 = 7;
            ASSERT_EQ(connection->checkCredentials(c.user, c.password, record), c.correct);
            if (!c.correct) {
                EXPECT_EQ(record.text1, u"untouched");
                EXPECT_EQ(record.value32, 7u);
                EXPECT_TRUE(record.id1.isNull());
                continue;
            }
            EXPECT_FALSE(record.id1.isNull());
            EXPECT_EQ(record.text1, c.user);
            EXPECT_EQ(record.text2, c.fullName);
            EXPECT_EQ(record.value32, c.secondFactorState);
        }
        EXPECT_EQ(seanceUser(), u"") << "no user is bound";
    }
}

// A login checks the password and then authenticates with it: the second
// check of the same user and password on the thread derives nothing. Any
// other password, user or thread is derived again, and the memory serves once.
TEST_F(LoginInfoBaseTest, AnAuthenticationRightAfterTheCheckDerivesOnce) {
    struct Case {
        const char* name;
        WString authenticatedUser, authenticatedPassword;
        bool otherThread;
        std::uint64_t derivations;
        std::string result;
    };
    // The check itself always costs one derivation. The matching authentication adds none, giving
    // 1; each other case adds its own, giving 2, even when the password turns out wrong.
    const Case cases[] = {
        {"same user and password", u"Admin", u"s3cret", false, 1, "ok"},
        {"another password", u"Admin", u"wrong", false, 2, "infobase 11"},
        {"another user", u"Clerk", u"clerk", false, 2, "ok"},
        {"another thread", u"Admin", u"s3cret", true, 2, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Guid seance = openSeance();
        // The counter only grows, and hashing the users may already have raised it, so only the
        // difference is compared.
        const std::uint64_t before = backend::passwordDerivationCount();
        host::ContextInfoRecord record;
        ASSERT_TRUE(connection->checkCredentials(u"Admin", u"s3cret", record));
        std::string result;
        if (c.otherThread)
            std::thread([&] {
                // The thread attaches the seance before it authenticates and detaches before it
                // ends. The join comes before result and the counter are read, so the main thread
                // sees the finished work.
                connection->attachSeance(seance, true, 0);
                result = authenticate(c.authenticatedUser, c.authenticatedPassword);
                connection->attachSeance(core::kNullGuid, true, 0);
            }).join();
        else
            result = authenticate(c.authenticatedUser, c.authenticatedPassword);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(backend::passwordDerivationCount() - before, c.derivations);
    }

    openSeance();
    host::ContextInfoRecord record;
    ASSERT_TRUE(connection->checkCredentials(u"Admin", u"s3cret", record));
    ASSERT_EQ(authenticate(u"Admin", u"s3cret"), "ok");
    // Taken after the first authentication has used up the check, so the difference covers the
    // second login alone.
    const std::uint64_t before = backend::passwordDerivationCount();
    openSeance();
    EXPECT_EQ(authenticate(u"Admin", u"s3cret"), "ok");
    EXPECT_EQ(backend::passwordDerivationCount() - before, 1u) << "the check served one authentication";
}

TEST_F(LoginInfoBaseTest, EachUserHasAStableIdOfItsOwn) {
    const auto idOf = [](FileInfoBaseConnection& c, const WString& user, const WString& password) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile
        // in a lambda that returns a Guid.
        host::ContextInfoRecord record;
        EXPECT_TRUE(c.checkCredentials(user, password, record));
        return record.id1;
    };
    const Guid admin = idOf(*connection, u"Admin", u"s3cret");
    EXPECT_EQ(idOf(*connection, u"Admin", u"s3cret"), admin);
    EXPECT_EQ(idOf(*connect(), u"Admin", u"s3cret"), admin) << "kept in the database";
    EXPECT_NE(idOf(*connection, u"Empty", u""), admin);
}

// The login's way through a second factor: the password is checked, the
// factor prepared on the new seance, the code performed, the user authenticated.
TEST_F(LoginInfoBaseTest, ASecondFactorLetsTheUserInOnlyAfterAGoodCode) {
    host::ContextInfoRecord userInfo;
    ASSERT_TRUE(connection->checkCredentials(u"Auditor", u"4ud1t-pw", userInfo));
    ASSERT_EQ(userInfo.value32, 3u);
    // The seance is opened after the check, as in a login, so the checked password has to be
    // remembered across the opening for prepare to accept it.
    const Guid seance = openSeance();
    EXPECT_FALSE(secondFactor->hasSecondFactorAuthentication(context())) << "nobody on the seance yet";
    ASSERT_EQ(prepare(userInfo), "ok");
    EXPECT_TRUE(secondFactor->hasSecondFactorAuthentication(context()));

    // The checker's window is one step either way: the previous step's code still lets the user in.
    const WString good = currentCode(-1);
    // Keeps the wrong code different from the good one whatever the key yields: if good is 000000,
    // wrong becomes 000001.
    const WString wrong = good == u"000000" ? u"000001" : u"000000";
    struct Step {
        const char* name;
        WString code;
        const char* expected;
    };
    // An empty code is answered with status 1, the same as a login still lacking its factor; a
    // code that was given but not accepted gets 2. Offsets of 2 and -2 lie just outside the window
    // of one step either way.
    const Step refused[] = {
        {"no code", u"", "second factor 1"},
        {"wrong code", wrong, "second factor 2"},
        {"not a code", u"12345x", "second factor 2"},
        {"two steps ahead", currentCode(2), "second factor 2"},
        {"two steps behind", currentCode(-2), "second factor 2"},
    };
    // Nothing is prepared again between the rounds: neither a refused code nor the refused login
    // after it ends the pending factor, so the good code still works after the loop.
    for (const Step& step : refused) {
        SCOPED_TRACE(step.name);
        Guid raisedFor;
        EXPECT_EQ(perform(userInfo, step.code, &raisedFor), step.expected);
        EXPECT_EQ(raisedFor, seance);
        EXPECT_EQ(userInfo.value32, 3u);
        EXPECT_EQ(authenticate(u"Auditor", u"4ud1t-pw"), "second factor 1") << "no login without the factor";
        EXPECT_EQ(seanceUser(), u"");
    }

    ASSERT_EQ(perform(userInfo, good), "ok");
    EXPECT_EQ(userInfo.value32, 1u);
    EXPECT_EQ(authenticate(u"Auditor", u"wrong"), "infobase 11") << "the password is still checked";
    EXPECT_EQ(authenticate(u"Auditor", u"4ud1t-pw"), "second factor 1") << "a failed attempt drops the factor";

    // Once more on a new seance; the code used above is refused now.
    ASSERT_TRUE(connection->checkCredentials(u"Auditor", u"4ud1t-pw", userInfo));
    openSeance();
    ASSERT_EQ(prepare(userInfo), "ok");
    // The clock has not moved, so this code is still inside the window and only its earlier use
    // can refuse it.
    EXPECT_EQ(perform(userInfo, good), "second factor 2") << "a code serves once";
    ASSERT_EQ(perform(userInfo, currentCode(1)), "ok") << "the next step's code";
    EXPECT_EQ(authenticate(u"Auditor", u"4ud1t-pw"), "ok") << "the factor given on the seance stands";
    EXPECT_EQ(seanceUser(), u"Auditor");
    EXPECT_TRUE(secondFactor->hasSecondFactorAuthentication(context()));
    // The same check reported 3 before; the state depends on the attached seance, where this
    // user's factor has now been given.
    host::ContextInfoRecord again;
    ASSERT_TRUE(connection->checkCredentials(u"Auditor", u"4ud1t-pw", again));
    EXPECT_EQ(again.value32, 1u) << "nothing left to do on this seance";
}

TEST_F(LoginInfoBaseTest, ASecondFactorIsPreparedOnlyAfterTheUsersPassword) {
    host::ContextInfoRecord auditor, admin;
    auditor.text1 = u"Auditor";
    openSeance();
    EXPECT_EQ(prepare(auditor), "second factor 5") << "no password checked";

    ASSERT_TRUE(connection->checkCredentials(u"Admin", u"s3cret", admin));
    EXPECT_EQ(prepare(auditor), "second factor 5") << "another user's password";
    EXPECT_EQ(prepare(admin), "second factor 5") << "a user without a second factor";

    ASSERT_TRUE(connection->checkCredentials(u"Auditor", u"4ud1t-pw", auditor));
    // The admin record serves only as an output here. A refused check writes nothing to it, so it
    // still describes Admin when it is performed with below.
    EXPECT_FALSE(connection->checkCredentials(u"Auditor", u"wrong", admin));
    EXPECT_EQ(prepare(auditor), "second factor 5") << "the last check failed";

    ASSERT_TRUE(connection->checkCredentials(u"Auditor", u"4ud1t-pw", auditor));
    ASSERT_EQ(prepare(auditor), "ok");
    // A refusal does not use the code up: the same step's code is refused here and after the
    // reset, and is still accepted further down.
    EXPECT_EQ(perform(admin, currentCode()), "second factor 2") << "the code of another user's record";

    secondFactor->resetSecondFactor(context(), auditor);
    EXPECT_FALSE(secondFactor->hasSecondFactorAuthentication(context()));
    EXPECT_EQ(perform(auditor, currentCode()), "second factor 2") << "nothing pending after the reset";
    EXPECT_EQ(prepare(auditor), "second factor 5") << "a check serves one preparation";

    // A login that checks the password again continues on the seance.
    ASSERT_TRUE(connection->checkCredentials(u"Auditor", u"4ud1t-pw", auditor));
    // No prepare comes before this call. The fresh password check is enough for performing to make
    // the factor pending, and the empty code then asks for one.
    EXPECT_EQ(perform(auditor, u""), "second factor 1");
    EXPECT_TRUE(secondFactor->hasSecondFactorAuthentication(context())) << "pending again";
    ASSERT_EQ(perform(auditor, currentCode()), "ok");
    ASSERT_EQ(authenticate(u"Auditor", u"4ud1t-pw"), "ok");

    // An authenticated seance is not made pending by a code given again.
    ASSERT_TRUE(connection->checkCredentials(u"Auditor", u"4ud1t-pw", auditor));
    EXPECT_EQ(perform(auditor, currentCode()), "second factor 2");
    EXPECT_EQ(seanceUser(), u"Auditor");

    // Attaching the null id detaches the seance. Without one no factor is found, and a code is
    // refused with a status rather than another kind of error.
    connection->attachSeance(core::kNullGuid, true, 0);
    EXPECT_FALSE(secondFactor->hasSecondFactorAuthentication(context()));
    EXPECT_EQ(perform(auditor, currentCode()), "second factor 2");
}

TEST_F(LoginInfoBaseTest, PrivilegedModeIsForAdministratorsOnly) {
    EXPECT_EQ(outcome([&] { connection->setPrivilegedMode(); }), "infobase 13") << "no seance";
    struct Case {
        WString user, password;
        const char* expected;
    };
    const Case cases[] = {{u"Admin", u"s3cret", "ok"}, {u"Clerk", u"clerk", "infobase 13"}, {u"Empty", u"", "infobase 13"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toUtf8());
        // A new seance for each case, so neither the user nor the mode of the case before can
        // affect the result.
        openSeance();
        EXPECT_EQ(outcome([&] { connection->setPrivilegedMode(); }), "infobase 13") << "nobody on the seance";
        ASSERT_EQ(authenticate(c.user, c.password), "ok");
        EXPECT_EQ(outcome([&] { connection->setPrivilegedMode(); }), c.expected);
        // Converted to std::string so that the text is compared and not the two pointers.
        EXPECT_EQ(connection->isPrivilegedMode(), std::string(c.expected) == "ok");
    }
    // Both users authenticate on the same seance, with none opened in between, so it is the change
    // of user that must end the privileged mode.
    ASSERT_EQ(authenticate(u"Admin", u"s3cret"), "ok");
    connection->setPrivilegedMode();
    ASSERT_EQ(authenticate(u"Clerk", u"clerk"), "ok");
    EXPECT_FALSE(connection->isPrivilegedMode()) << "the next user does not inherit it";
}

TEST_F(LoginInfoBaseTest, OnlyAnAuthenticatedSeanceIsConfirmed) {
    connection->confirmAuthentication();  // no seance: nothing to do
    openSeance();
    connection->confirmAuthentication();
    EXPECT_FALSE(connection->isAuthenticationConfirmed()) << "nobody on the seance";
    ASSERT_EQ(authenticate(u"Clerk", u"clerk"), "ok");
    connection->confirmAuthentication();
    EXPECT_TRUE(connection->isAuthenticationConfirmed());
    // A second connection has confirmed nothing itself, so it can learn of the confirmation only
    // through the seance it attaches by id.
    const ComPtr<FileInfoBaseConnection> other = connect();
    other->attachSeance(connection->currentSeanceId(), true, 0);
    EXPECT_TRUE(other->isAuthenticationConfirmed()) << "stored with the seance";
}

}  // namespace
}  // namespace backend_test
