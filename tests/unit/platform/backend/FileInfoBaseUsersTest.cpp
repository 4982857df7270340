// Users of the file infobase: the configuration description's users, opening
// seances for clients, authentication with passwords and second factors,
// rights, the configuration's compatibility value, the log of attempts and
// databases made before users could sign in.
#include <fstream>

#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "FileInfoBaseUsers.h"
#include "SqliteDatabase.h"
#include "core/Logger.h"
#include "host/InfoBase.h"
#include "host/Login.h"

namespace backend_test {
namespace {

using backend::SqliteDatabase;
using core::WString;

// Drives sign-in to a file infobase from the outside: a configuration description is written to a
// temporary directory, FileInfoBase::open reads it, and a connection opens a seance and
// authenticates a user in it. Opening attaches the seance, and authentication, second factors and
// rights work on the attached one, so cases that must not see an earlier user open a new seance.
// The outcome function turns the expected exceptions into numbers that the case tables can hold.
// Some state outlives a seance, such as the last one-time code used, which makes the order of some
// cases matter.
constexpr Guid kWebClientRight = core::guid("BD33C881-192C-4EF7-A51D-B146E38C5078");
constexpr Guid kThinClientRight = core::guid("3C00C6EE-844E-4620-85E4-671E72F114D9");
constexpr Guid kMobileClientRight = core::guid("1E50809B-73ED-4935-BB77-2616C4CABDF5");
// Base32 of RFC 6238's test key "12345678901234567890".
constexpr const char* kAuditorSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// The decoded bytes of kAuditorSecret: the description takes the base32 text, while
// oneTimePassword takes these raw bytes. Change both together, or the computed codes no longer fit
// the Auditor's.
constexpr std::string_view kAuditorKey = "12345678901234567890";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The users of the test descriptions; hashes are made once, at the lowest
// iteration count accepted.
const std::string& testUsers() {
    // A function-local static, so the hashing runs on the first call and later descriptions reuse
    // the same text. The tests depend on the details: Empty has neither password nor rights,
    // Hidden is left out of the user list, and its one right is the one the rights test asks for
    // as kThinClientRight. The order matters too, because getUserNames is expected to answer in
    // it.
    static const std::string users =
        "[{\"name\": \"Admin\", \"fullName\": \"The administrator\", \"password\": " +
        quoted(backend::hashPassword("s3cret", backend::kMinPasswordIterations)) +
        ", \"rights\": [\"WebClient\", \"Administration\"]},"
        " {\"name\": \"Empty\"},"
        " {\"name\": \"Hidden\", \"showInList\": false, \"password\": " +
        quoted(backend::hashPassword("hidden", backend::kMinPasswordIterations)) +
        ", \"rights\": [\"OvraQelC\"]},"
        " {\"name\": \"Auditor\", \"password\": " +
        quoted(backend::hashPassword("4ud1t-pw", backend::kMinPasswordIterations)) +
        ", \"rights\": [\"WebClient\"], \"secondFactor\": {\"secret\": \"" + kAuditorSecret + "\"}}]";
    return users;
}

// Both texts are pasted in as raw JSON, so malformed ones can be written on purpose. A non-empty
// `extra` has to end with a comma, as in "compatibility": 1, because the users member follows it.
// The stream is a temporary that closes at the end of the statement, so the file is complete
// before an infobase is opened on it.
void writeDescription(const TemporaryDirectory& directory, const std::string& users, const std::string& extra = {}) {
    std::ofstream(directory.path() / FileInfoBase::kConfigurationFileName)
        << "{\"name\": \"Test\", \"versionCode\": 217, " << extra << "\"users\": " << users << "}";
}

// What `outcome` answers for the second-factor exception with status 1
// (no code given for a pending second factor).
constexpr std::int32_t kSecondFactorNeeded = -1;

// The back-end code that `action` raises; 0 when it raises nothing.
std::int32_t outcome(const std::function<void()>& action, WString* description = nullptr) {
    try {
        action();
        return 0;
    } catch (const backend::InfoBaseException& e) {
        if (description) *description = e.description();
        return e.code();
    } catch (const core::Exception& e) {
        // Anything but the second-factor exception with status 1 is thrown on, so an unexpected
        // error fails the test instead of passing for a code. The result is then 0 for success, -1
        // for a pending second factor, or the back end's own code, such as 11 for refused
        // credentials.
        if (e.kind() != host::kSecondFactorExceptionKind || e.errorCode() != 1) throw;
        if (description) *description = e.description();
        return kSecondFactorNeeded;
    }
}

class UserTest : public ::testing::Test {
protected:
    // Opens the infobase by its path on each call, so a test can get a second connection to the
    // same directory and check what is stored rather than what one connection remembers.
    ComPtr<FileInfoBaseConnection> connect() { return FileInfoBaseConnection::create(FileInfoBase::open(directory.string())); }

    // Opens a seance for a web client on the connection; answers its id.
    static Guid openSeance(FileInfoBaseConnection& c, const WString& application = u"WebClient") {
        ComPtr<core::IUnknown> result;
        const host::SeanceRequest request{0, application, u"10.0.0.5", 42, 0};
        // The new seance is attached when this returns, which is why its id can be read from the
        // connection. A seance attached before is replaced, not closed by this helper.
        c.openSeance(result, request, {u"de", u"de_CH"}, {}, nullptr, 0, 0, core::kNullGuid);
        return c.currentSeanceId();
    }
    static std::int32_t authenticate(FileInfoBaseConnection& c, const WString& user, const WString& password,
                                     WString* description = nullptr) {
        // Filled beforehand so that the check below proves authenticateUser empties the text. The
        // check runs after `outcome` has caught any expected exception, so it covers refused
        // logins too.
        WString message = u"left over";
        const std::int32_t code = outcome([&] { c.authenticateUser(user, password, message, false); }, description);
        EXPECT_TRUE(message.empty());
        return code;
    }
    // Tells three states apart: the user's name after a login, an empty text for an attached
    // seance without a user, and "(no seance)" when nothing is attached. Tests that expect an
    // empty text therefore also show that the seance is still attached.
    static WString userOf(FileInfoBaseConnection& c) {
        host::ContextInfoRecord record;
        // A seance whose login has not authenticated a user is no session yet.
        if (c.getContextInfo(record)) return record.text1;
        return c.currentSeanceId().isNull() ? WString(u"(no seance)") : WString();
    }
    static bool holds(FileInfoBaseConnection& c, const Guid& right) {
        const ComPtr<host::IAccessRights> rights = c.getAccessRights();
        const ComPtr<host::IConfigurationObject> configuration = c.getConfigurationObject();
        // No user is passed: the answer depends on the seance attached to the connection at the
        // time of the call.
        return rights->hasRight(configuration->getRightsSubject().get(), right, true, core::kNullGuid, 0);
    }

    TemporaryDirectory directory;
    // Members are initialized in the order they are declared, so this must stay between the
    // directory and the connection. The comma expression runs writeDescription, which returns
    // nothing, and yields true merely to give the member a value.
    const bool described = (writeDescription(directory, testUsers()), true);  // before the first open
    ComPtr<FileInfoBaseConnection> connection = connect();
};

TEST_F(UserTest, ANewSeanceRecordsTheClientAndHasNoUser) {
    const Guid seance = openSeance(*connection, u"MobileClient");
    ASSERT_FALSE(seance.isNull()) << "the context is attached to the new seance";
    EXPECT_EQ(connection->getApplicationName(), u"MobileClient");
    EXPECT_EQ(connection->isAdmissionExempt(), 0);

    host::ContextInfoRecord record;
    EXPECT_FALSE(connection->getContextInfo(record)) << "no session before its login authenticates a user";
    EXPECT_EQ(connection->currentSeanceId(), seance);

    // Has to come before the query, which expects 1 in the started column.
    connection->completeSeanceStart(0);
    // Reads the row through a separate database handle, so the values are shown to be stored in
    // the file and not just held by the connection. The user_name IS NULL column gives 1 as long
    // as no login has bound a user.
    SqliteDatabase database(connection->infoBase()->databasePath());
    auto select = database.prepare(
        "SELECT client_address, client_number, language, locale, user_name IS NULL, started FROM seances WHERE id = ?");
    select.bindText(1, core::to_string(seance).toUtf8());
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnText(0), "10.0.0.5");
    EXPECT_EQ(select.columnInt64(1), 42);
    EXPECT_EQ(select.columnText(2), "de");
    EXPECT_EQ(select.columnText(3), "de_CH");
    EXPECT_EQ(select.columnInt64(4), 1);
    EXPECT_EQ(select.columnInt64(5), 1) << "completeSeanceStart marks the seance started";
}

TEST_F(UserTest, TheRightPasswordBindsTheUserToTheSeance) {
    struct Case {
        WString user, password, fullName;
    };
    const Case cases[] = {
        {u"Admin", u"s3cret", u"The administrator"},
        {u"Empty", u"", u""},  // no password in the description: the empty one
        {u"Hidden", u"hidden", u""},  // not listed, but it signs in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toUtf8());
        const Guid seance = openSeance(*connection);
        ASSERT_EQ(authenticate(*connection, c.user, c.password), 0);
        host::ContextInfoRecord record;
        ASSERT_TRUE(connection->getContextInfo(record));
        EXPECT_EQ(record.text1, c.user);
        EXPECT_EQ(record.text2, c.fullName);

        // The user is stored with the seance: another connection attached to it sees the same.
        const ComPtr<FileInfoBaseConnection> other = connect();
        // Attaching needs only the seance id, with no second login; the user comes along with the
        // seance.
        other->attachSeance(seance, true, 0);
        EXPECT_EQ(userOf(*other), c.user);
    }
    // Hidden has just signed in and is still absent: showInList affects the list, not the right to
    // log in. The other names keep the description's order.
    EXPECT_EQ(connection->getUserNames(), (std::vector<WString>{u"Admin", u"Empty", u"Auditor"}));
}

TEST_F(UserTest, AnUnknownUserAndAWrongPasswordFailAlike) {
    // Includes near misses: a trailing space after the right password, and the right password with
    // the name in lower case. The Auditor's wrong password must give the common code 11 and not
    // the request for a second factor, which would reveal that the password was right or the name
    // exists.
    const std::pair<WString, WString> cases[] = {
        {u"Admin", u"wrong"}, {u"Admin", u""},      {u"Admin", u"s3cret "}, {u"admin", u"s3cret"},
        {u"Empty", u"x"},     {u"Nobody", u"s3cret"}, {u"", u""},           {u"Auditor", u"wrong"},
    };
    WString first;
    for (const auto& [user, password] : cases) {
        SCOPED_TRACE(user.toUtf8() + " / " + password.toUtf8());
        openSeance(*connection);
        // Binds a user first, so that the empty user expected at the end shows the failed attempt
        // removing an earlier login from the same seance, not just leaving a new seance as it was.
        ASSERT_EQ(authenticate(*connection, u"Admin", u"s3cret"), 0);
        WString description;
        EXPECT_EQ(authenticate(*connection, user, password, &description), 11);
        if (first.empty()) first = description;
        EXPECT_EQ(description, first) << "one text for every failure: no name can be probed";
        // An empty password would be found in any text, so a character that no message is expected
        // to contain is searched for instead.
        EXPECT_EQ(description.find(password.empty() ? u"\x01" : password), WString::npos);
        EXPECT_EQ(userOf(*connection), u"") << "a failed attempt leaves the seance without a user";
    }
    EXPECT_FALSE(first.empty());
}

TEST_F(UserTest, AuthenticationNeedsAnAttachedSeance) {
    // Correct credentials on purpose: code 18 reports the missing seance, distinct from the 11 of
    // refused credentials.
    EXPECT_EQ(authenticate(*connection, u"Admin", u"s3cret"), 18);
}

TEST_F(UserTest, RightsAreThoseOfTheSeanceUser) {
    struct Case {
        WString user, password;
        Guid right;
        bool held;
    };
    const Case cases[] = {
        {u"Admin", u"s3cret", kWebClientRight, true},
        {u"Admin", u"s3cret", host::kAdministrationRightId, true},
        {u"Admin", u"s3cret", kThinClientRight, false},
        {u"Hidden", u"hidden", kThinClientRight, true},
        {u"Hidden", u"hidden", kWebClientRight, false},
        {u"Hidden", u"hidden", host::kAdministrationRightId, false},
        {u"Empty", u"", kWebClientRight, false},
        {u"Empty", u"", kMobileClientRight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toUtf8() + " " + core::to_string(c.right).toUtf8());
        openSeance(*connection);
        // Asked before the login as well, so that a right held afterwards is known to come from
        // this user and not from the previous case's seance.
        EXPECT_FALSE(holds(*connection, c.right)) << "no user yet";
        ASSERT_EQ(authenticate(*connection, c.user, c.password), 0);
        EXPECT_EQ(holds(*connection, c.right), c.held);
    }
    connection->attachSeance(core::kNullGuid, true, 0);
    EXPECT_FALSE(holds(*connection, kWebClientRight)) << "no seance";
}

TEST_F(UserTest, TheConfigurationGivesItsCompatibilityValue) {
    // Answers -1 when the property gives no compatibility holder. That cannot be mistaken for a
    // described value, since a description with -1 is refused on opening.
    const auto compatibilityOf = [](FileInfoBaseConnection& c) -> std::int64_t {
        const ComPtr<host::IConfigurationObject> configuration = c.getConfigurationObject();
        EXPECT_TRUE(configuration->getRightsSubject());
        EXPECT_FALSE(configuration->getProperty(core::create_UUID())) << "no other property";
        const auto holder = core::query<host::ICompatibilityHolder>(
            configuration->getProperty(host::kCompatibilityPropertyId).get());
        return holder ? holder->getCompatibility() : -1;
    };
    EXPECT_EQ(compatibilityOf(*connection), 3) << "a description without a value";

    // Needs a directory of its own, because the fixture's infobase is already open with its
    // description. An empty user array is accepted here.
    TemporaryDirectory old;
    writeDescription(old, "[]", "\"compatibility\": 1, ");
    EXPECT_EQ(compatibilityOf(*FileInfoBaseConnection::create(FileInfoBase::open(old.string()))), 1);
}

// The codes are RFC 6238's test key's: at time 59 the current step is 1, so
// that steps 0 to 2 are accepted.
TEST_F(UserTest, ASecondFactorCompletesTheAuthenticationOnceForEachCode) {
    openSeance(*connection);
    // Without a password login before it, even the right code for this time is answered with false
    // rather than an exception.
    EXPECT_FALSE(connection->verifySecondFactorAt(u"287082", 59)) << "nothing pending";
    EXPECT_EQ(authenticate(*connection, u"Auditor", u"4ud1t-pw"), kSecondFactorNeeded);
    EXPECT_EQ(userOf(*connection), u"") << "not authenticated while the second factor is pending";
    EXPECT_FALSE(holds(*connection, kWebClientRight));

    const auto code = [](std::uint64_t step) { return WString::fromUtf8(backend::oneTimePassword(kAuditorKey, step)); };
    struct Case {
        const char* name;
        WString code;
        std::int64_t time;
        bool accepted;
    };
    // The order matters, as a used step stays used across seances. A step lasts 30 seconds, so
    // time 119 is step 3 and accepts 2 to 4, which refuses code(1). Accepting code(2) at time 59
    // then rules out steps 2 and 1. Time 149 is step 4, so code(3) is one behind but newer than 2
    // and passes; time 150 is step 5, and code(5) passes as newer than 3.
    const Case cases[] = {
        {"not digits", u"28708x", 59, false},
        {"too long", code(1) + u"0", 59, false},
        {"wrong code", code(1) == u"000000" ? u"000001" : u"000000", 59, false},
        {"two steps ahead", code(3), 59, false},
        {"two steps behind", code(1), 119, false},
        {"one step ahead", code(2), 59, true},
        {"used already", code(2), 59, false},
        {"older than the one used", code(1), 59, false},
        {"one step behind, later", code(3), 149, true},
        {"current step", code(5), 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connection->verifySecondFactorAt(c.code, c.time), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(userOf(*connection), u"Auditor");
            EXPECT_TRUE(holds(*connection, kWebClientRight));
        }
        // Each case on a new seance with a pending second factor (a seance's wrong codes are bounded).
        openSeance(*connection);
        // Prepares the next case: the password is right, but the user is bound only once a code is
        // accepted. The login before the table does the same for the first case.
        ASSERT_EQ(authenticate(*connection, u"Auditor", u"4ud1t-pw"), kSecondFactorNeeded);
    }
}

TEST_F(UserTest, AttemptsAreLoggedWithoutPasswordsSecretsOrCodes) {
    std::vector<core::LogRecord> records;
    // Level, trace switch and sink are set on the logger class, not on an object of this test, so
    // they have to be put back for the tests that follow.
    const core::LogLevel level = core::RODE_LoggerBase::level();
    core::RODE_LoggerBase::setLevel(core::LogLevel::Trace);
    core::RODE_LoggerBase::setTraceEnabled(true);
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) { records.push_back(r); });

    // Time 300 is step 10, so this code is the current one below. The bad code is picked to differ
    // from it, whatever value the key yields.
    const WString goodCode = WString::fromUtf8(backend::oneTimePassword(kAuditorKey, 10));
    const WString badCode = goodCode == u"123456" ? u"654321" : u"123456";
    openSeance(*connection);
    authenticate(*connection, u"Admin", u"wr0ng-pa55");
    authenticate(*connection, u"Admin", u"s3cret");
    authenticate(*connection, u"Auditor", u"4ud1t-pw");
    // The wrong code goes first: the second factor stays pending after it, so the right code can
    // still complete the same login.
    connection->verifySecondFactorAt(badCode, 300);
    connection->verifySecondFactorAt(goodCode, 300);

    // The sink holds a reference to the local `records`, so it must be removed before the test
    // returns.
    core::RODE_LoggerBase::setSink({});
    core::RODE_LoggerBase::setTraceEnabled(false);
    core::RODE_LoggerBase::setLevel(level);

    std::vector<std::string> outcomes;
    for (const core::LogRecord& r : records) {
        // Searches the formatted line, so message text and properties are covered as they would be
        // written, for records of any logger. Only FileInfoBase records that carry a result go on
        // to the list of outcomes.
        const std::string line = core::format_log_line(r);
        for (const std::string& secret : {std::string("wr0ng-pa55"), std::string("s3cret"), std::string("4ud1t-pw"),
                                         std::string(kAuditorSecret), goodCode.toUtf8(), badCode.toUtf8(),
                                         std::string("pbkdf2")})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        if (r.logger != "FileInfoBase") continue;
        std::string user, result;
        for (const auto& [key, value] : r.properties) {
            if (key == u"user") user = value.toUtf8();
            if (key == u"result") result = value.toUtf8();
        }
        if (!result.empty()) outcomes.push_back(user + ": " + result);
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"Admin: wrong credentials", "Admin: success",
                                                  "Auditor: second factor required", "Auditor: wrong or used code",
                                                  "Auditor: success"}));
}

TEST_F(UserTest, MalformedUsersMakeTheDescriptionUnusable) {
    const std::string hash = backend::hashPassword("x", backend::kMinPasswordIterations);
    struct Case {
        std::string members;  // after "name"
        std::string extra;    // top-level members
        const char* mentioned;
        std::string hidden;  // never repeated in the text
    };
    // The shortened hash loses its last 4 characters, and a 20-character piece from its middle is
    // what the error must not repeat. The short secret is valid base32 but has 16 characters of 5
    // bits, which is 10 bytes and below the minimum of 16; the Auditor's 32 characters make 20
    // bytes.
    const Case cases[] = {
        {", \"pwd\": \"x\"", "", "\"pwd\" is not known", ""},
        {", \"password\": \"plain text\"", "", "\"password\" must be a password hash", "plain text"},
        {", \"password\": " + quoted(hash.substr(0, hash.size() - 4)), "", "\"password\" must be", hash.substr(30, 20)},
        {", \"password\": 7", "", "\"password\" must be a string", ""},
        {", \"fullName\": []", "", "\"fullName\" must be a string", ""},
        {", \"rights\": \"WebClient\"", "", "\"rights\" must be an array", ""},
        {", \"rights\": [\"Root\"]", "", "the right \"Root\" is not known", ""},
        {", \"rights\": [\"WebApp\"]", "", "the right \"WebApp\" is not known", ""},
        {", \"rights\": [\"WebClient\", \"WebClient\"]", "", "given twice", ""},
        {", \"secondFactor\": \"JBSW\"", "", "\"secondFactor\" must be an object", ""},
        {", \"secondFactor\": {}", "", "\"secret\" is missing", ""},
        {", \"secondFactor\": {\"secret\": \"NOT-BASE32-AT-ALL-HERE-1\"}", "", "base32", "NOT-BASE32"},
        {", \"secondFactor\": {\"secret\": \"JBFHX9CSUMMI2IFV\"}", "", "at least 16 bytes", "JBFHX9CSUMMI2IFV"},
        {", \"secondFactor\": {\"secret\": \"" + std::string(kAuditorSecret) + "\", \"digits\": 8}", "",
         "\"secondFactor.digits\" is not known", kAuditorSecret},
        {"", "\"compatibility\": -1, ", "\"compatibility\" must be a whole number", ""},
        {"", "\"compatibility\": \"3\", ", "\"compatibility\" must be a whole number", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members + c.extra);
        TemporaryDirectory bad;
        writeDescription(bad, "[{\"name\": \"A\"" + c.members + "}]", c.extra);
        WString description;
        // Opening itself fails with code 7, before any connection exists, so a bad description
        // cannot lead to an infobase with only some of its users.
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { FileInfoBase::open(bad.string()); }, &description), 7);
        EXPECT_NE(description.find(WString::fromUtf8(c.mentioned)), WString::npos) << description.toUtf8();
        if (!c.hidden.empty()) {
            EXPECT_EQ(description.find(WString::fromUtf8(c.hidden)), WString::npos);
        }
    }
}

// A database from before users could sign in: old seances go on, the users
// get their sign-in data from the description.
TEST(UserMigrationTest, ADatabaseWithoutTheNewColumnsKeepsWorking) {
    for (const bool described : {true, false}) {
        SCOPED_TRACE(described ? "with a description" : "without a description");
        TemporaryDirectory directory;
        const Guid oldSeance = core::create_UUID();
        {
            // Lives in its own block so that this handle is closed before FileInfoBase opens the
            // file. The tables lack the columns for client, language and user that current seances
            // are stored with.
            SqliteDatabase old((directory.path() / FileInfoBase::kDatabaseFileName).string());
            old.execute(
                "CREATE TABLE seances (id TEXT PRIMARY KEY, application TEXT, created INTEGER, closed INTEGER DEFAULT 0);"
                "CREATE TABLE settings (seance TEXT REFERENCES seances(id) ON DELETE CASCADE, name BLOB, kind TEXT,"
                " data BLOB, PRIMARY KEY(seance, name));"
                "CREATE TABLE meta (name TEXT PRIMARY KEY, value INTEGER);"
                "CREATE TABLE users (name TEXT PRIMARY KEY, shown INTEGER NOT NULL DEFAULT 1);"
                "INSERT INTO meta VALUES('configuration_version', 217);"
                "INSERT INTO users VALUES('Admin', 1), ('Gone', 1);");
            old.prepare("INSERT INTO seances VALUES(?, 'ThinClient', 0, 0)").bindText(1, core::to_string(oldSeance).toUtf8()).run();
        }
        if (described) writeDescription(directory, testUsers());

        const ComPtr<FileInfoBaseConnection> connection = FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
        connection->attachSeance(oldSeance, true, 0);
        EXPECT_EQ(connection->getApplicationName(), u"ThinClient");
        host::ContextInfoRecord record;
        ASSERT_TRUE(connection->getContextInfo(record));
        EXPECT_EQ(record.text1, u"");

        // Users the description has sign in with its passwords; others cannot sign in at all.
        WString message;
        // Admin has a row in both runs, but only the description supplies a password. Without one
        // the login fails with 11, unlike a described user with no password, who signs in with the
        // empty one.
        EXPECT_EQ(outcome([&] { connection->authenticateUser(u"Admin", u"s3cret", message, false); }), described ? 0 : 11);
        EXPECT_EQ(outcome([&] { connection->authenticateUser(u"Gone", u"", message, false); }), 11);

        ComPtr<core::IUnknown> result;
        connection->openSeance(result, {0, u"WebClient", u"::1", 1, 0}, {u"en", u"en_US"}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        EXPECT_NE(connection->currentSeanceId(), oldSeance);
        // Repeats the login on a seance created after the upgrade, as the first one ran on the
        // seance row that was there before.
        EXPECT_EQ(outcome([&] { connection->authenticateUser(u"Admin", u"s3cret", message, false); }), described ? 0 : 11);
        // Users already stored keep their places, and those new from the description follow: Empty
        // and Auditor come after Gone. Hidden is added but not listed.
        EXPECT_EQ(connection->getUserNames(), described ? (std::vector<WString>{u"Admin", u"Gone", u"Empty", u"Auditor"})
                                                        : (std::vector<WString>{u"Admin", u"Gone"}));
    }
}

// The demo infobase's users with the passwords they were given.
TEST(DemoUsersTest, SignInAsDescribed) {
    TemporaryDirectory directory;
    demoinfobase::copyTo(directory.path());
    const ComPtr<FileInfoBaseConnection> connection = FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    struct Case {
        WString user, password;
        std::int32_t code;
        bool webClient, administration;
    };
    // The last two rows hold no rights for different reasons: the Auditor's second factor is still
    // pending, and the Administrator's password is refused. The latter also shows that the rights
    // from the first row stayed with that row's seance.
    const Case cases[] = {
        {u"Administrator", u"admin", 0, true, true}, {u"Manager", u"manager", 0, true, false},
        {u"Clerk", u"clerk", 0, true, false},        {u"Exchange", u"exchange", 0, false, false},
        {u"Auditor", u"auditor", kSecondFactorNeeded, false, false},  {u"Administrator", u"", 11, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toUtf8());
        ComPtr<core::IUnknown> result;
        connection->openSeance(result, {0, u"WebClient", u"127.0.0.1", 1, 0}, {u"en", u"en"}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        WString message;
        EXPECT_EQ(outcome([&] { connection->authenticateUser(c.user, c.password, message, false); }), c.code);
        const ComPtr<host::IAccessRights> rights = connection->getAccessRights();
        EXPECT_EQ(rights->hasRight(nullptr, kWebClientRight, true, core::kNullGuid, 0), c.webClient);
        EXPECT_EQ(rights->hasRight(nullptr, host::kAdministrationRightId, true, core::kNullGuid, 0), c.administration);
    }
    const auto holder = core::query<host::ICompatibilityHolder>(
        connection->getConfigurationObject()->getProperty(host::kCompatibilityPropertyId).get());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->getCompatibility(), 3u);
}

}  // namespace
}  // namespace backend_test
