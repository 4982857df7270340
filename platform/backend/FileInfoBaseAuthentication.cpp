// Session start on a file infobase connection: opening seances for clients,
// authenticating their users (password, then the second factor where the
// user has one), the users' rights and the configuration the admission
// checks read. Every authentication attempt is logged with the user name and
// its outcome; passwords, secrets and codes never are.
#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>

#include "CommandMetadata.h"
#include "CommonModule.h"
#include "ConfigurationPictures.h"
#include "FileInfoBaseConnection.h"
#include "FileInfoBaseUsers.h"
#include "MetadataRoot.h"
#include "components/Backend.h"
#include "components/LoginThrottle.h"
#include "core/Logger.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

constexpr const char* kLoggerName = "FileInfoBase";
constexpr std::int32_t kUserCannotBeSet = 18;
constexpr std::int32_t kWrongCredentials = 11;

// The text form under which a seance is stored in seances.id. Each statement here that looks a
// seance up binds this form, and another spelling of the same id would match no row.
std::string seanceKey(const Guid& seance) { return core::to_string(seance).toUtf8(); }

// The same failure for an unknown user and a wrong password, so that an
// answer never tells which names exist.
[[noreturn]] void raiseWrongCredentials() {
    throw InfoBaseException(kWrongCredentials, core::platformText("IDS_BACKEND_WRONG_CREDENTIALS",
                                                                  u"The user name or password is not correct"));
}

// The ids of the rights of the seance's authenticated user; empty without one.
std::vector<Guid> seanceUserRights(SqliteDatabase& database, const Guid& seance) {
    // The join goes through seances.user_name, which setSeanceUser fills only for an authenticated
    // user. A login still waiting for its second factor, a closed seance and a null id therefore
    // all give an empty list, which means no rights.
    std::vector<Guid> ids;
    if (seance.isNull()) return ids;
    auto select = database.prepare(
        "SELECT users.rights FROM seances JOIN users ON users.name = seances.user_name"
        " WHERE seances.id = ? AND seances.closed = 0");
    select.bindText(1, seanceKey(seance));
    if (!select.step()) return ids;
    const std::string names = select.columnText(0);
    std::string_view rest = names;
    // Walks the comma-separated names without copying, so names must outlive rest. For "A,B" the
    // first pass finds the comma at 1, takes "A" and leaves "B"; the second finds none, takes "B"
    // and leaves nothing. Names are compared exactly, blanks included, and a name that is not in
    // userRights() adds nothing.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        for (const UserRight& right : userRights())
            if (right.name == name) ids.push_back(right.id);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return ids;
}

// The rights of the user of one seance, read when asked.
class AccessRights final : public core::Counted<host::IAccessRights> {
public:
    // Holds the connection for as long as the rights object lives, and fixes the seance at
    // creation: a later change of the connection's current seance does not change whose rights are
    // answered.
    AccessRights(ComPtr<FileInfoBaseConnection> connection, const Guid& seance)
        : connection_(std::move(connection)), seance_(seance) {}

    // The right to use a command is decided by the command's roles. Other rights are looked up
    // among the user's own ids and the subject is ignored, so they hold for the whole
    // configuration. The user's row is read again at each such question, so a changed right counts
    // from the next one.
    bool hasRight(core::IUnknown* subject, const Guid& rightId, bool, const Guid&, std::uint32_t) override {
        if (rightId == host::kCommandUseRight) return mayUseCommand(subject);
        for (const Guid& id : seanceUserRights(connection_->database(), seance_))
            if (id == rightId) return true;
        return false;
    }

private:
    // A command's subject: the user holds one of the command's roles, or it names none.
    bool mayUseCommand(core::IUnknown* subject) {
        const auto key = core::query<ICommandRightsSubject>(subject);
        if (!key || seance_.isNull()) return false;
        const Guid id = key->commandId();
        for (const host::CmiCommandDescription& command :
             connection_->infoBase()->applicationConfiguration()->commandInterface.commands) {
            if (command.id != id) continue;
            // Decided before the database is read: a command without roles is allowed for a
            // non-null seance whether or not a user is authenticated on it.
            if (command.roles.empty()) return true;
            auto select = connection_->database().prepare(
                "SELECT users.roles FROM seances JOIN users ON users.name = seances.user_name"
                " WHERE seances.id = ? AND seances.closed = 0");
            select.bindText(1, seanceKey(seance_));
            if (!select.step()) return false;
            // The commas at both ends make the search match whole names only. Stored roles
            // "Admin,Sales" become ",Admin,Sales,", where ",Sales," is found but ",Sale," is not.
            const std::string roles = "," + select.columnText(0) + ",";
            for (const WString& role : command.roles)
                if (roles.find("," + role.toUtf8() + ",") != std::string::npos) return true;
            return false;
        }
        // No command of the configuration has this id, so its use is refused.
        return false;
    }

    ComPtr<FileInfoBaseConnection> connection_;
    Guid seance_;
};

// The configuration's rights subject: the whole configuration, no object of it.
class RightsSubject final : public core::Counted<core::IUnknown> {};

class CompatibilityProperty final : public core::Counted<host::ICompatibilityHolder> {
public:
    explicit CompatibilityProperty(std::uint32_t value) : value_(value) {}
    std::uint32_t getCompatibility() override { return value_; }

private:
    std::uint32_t value_;
};

class ConfigurationObject final : public core::Counted<host::IConfigurationObject> {
public:
    // The compatibility value is copied in, so the object keeps answering the value read when it
    // was made, even if the stored one changes afterwards.
    ConfigurationObject(std::uint32_t compatibility, std::shared_ptr<const ApplicationConfiguration> application)
        : compatibility_(compatibility), application_(std::move(application)) {}

    ComPtr<core::IUnknown> getRightsSubject() override { return subject_; }
    ComPtr<core::IUnknown> getProperty(const Guid& propertyId) override {
        if (propertyId != host::kCompatibilityPropertyId) return nullptr;
        return ComPtr<core::IUnknown>(
            core::makeObject<CompatibilityProperty, host::ICompatibilityHolder>(compatibility_).get());
    }
    // The configuration's metadata objects are its common modules.
    ComPtr<core::IUnknown> findMetadataObject(const Guid& classId, const Guid& objectId) override {
        if (classId != host::kCommonModuleMetadataClassId) return nullptr;
        return CommonModule::find(application_, objectId);
    }
    void getPictureCollection(ComPtr<core::IUnknown>& collection) override {
        collection = application_ ? ComPtr<core::IUnknown>(createConfigurationPictures(application_).get()) : nullptr;
    }

private:
    std::uint32_t compatibility_;
    std::shared_ptr<const ApplicationConfiguration> application_;
    ComPtr<core::IUnknown> subject_ = configurationRightsSubject();
};

// Checks the UTF-8 bytes, so digits of other scripts are refused. The length check also matters to
// the caller, which compares as many bytes of the given code as the expected one has.
bool isSixDigitCode(const std::string& code) {
    if (code.size() != kOneTimePasswordDigits) return false;
    for (const char c : code)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Each call returns the same object, so subjects obtained from different configuration objects are
// identical by pointer. The language makes the first initialization of the static safe across
// threads.
ComPtr<core::IUnknown> configurationRightsSubject() {
    // Kept for the life of the process: no destructor runs at its exit.
    static core::IUnknown* const subject = core::makeObject<RightsSubject, core::IUnknown>().detach();
    return ComPtr<core::IUnknown>(subject);
}

// True only after a completed login: a pending second factor is kept in second_factor_user, not in
// user_name. authenticateUser relies on this to let the same user log in again on the seance
// without a new code.
bool isSeanceUser(SqliteDatabase& database, const Guid& seance, const std::string& user) {
    if (seance.isNull()) return false;
    auto select = database.prepare("SELECT 1 FROM seances WHERE id = ? AND user_name = ? AND closed = 0");
    select.bindText(1, seanceKey(seance)).bindText(2, user);
    return select.step();
}

void logAuthenticationAttempt(const char16_t* function, const WString& user, const char16_t* outcome,
                              core::LogLevel level) {
    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
    if (!logger.isEnabled(level)) return;
    const core::LogProperty properties[] = {
        {core::kRODE_LoggerFuncProp, function}, {u"user", user}, {u"result", outcome}};
    // The 3 is the number of entries in properties and must change together with the array.
    logger.log(level, properties, 3, nullptr, __LINE__, __FILE__);
}

// Moves the seance to one of three states: Authenticated fills user_name, SecondFactorPending
// fills second_factor_user, and None leaves both null and ignores the user argument. Each move
// also clears the privileged and confirmed flags, so they never carry over to the next login.
// second_factor_failures is left alone, so wrong codes keep adding up when the password is given
// again on the same seance.
void setSeanceUser(SqliteDatabase& database, const Guid& seance, SeanceUser state, const std::string& user) {
    auto update = database.prepare(
        "UPDATE seances SET user_name = ?, second_factor_user = ?, privileged = 0, authentication_confirmed = 0"
        " WHERE id = ?");
    if (state == SeanceUser::Authenticated) update.bindText(1, user);  // unbound parameters are null
    if (state == SeanceUser::SecondFactorPending) update.bindText(2, user);
    update.bindText(3, seanceKey(seance)).run();
}

void FileInfoBaseConnection::openSeance(ComPtr<core::IUnknown>& result, const host::SeanceRequest& request,
                                        const host::WStringPair& locale, const host::SeanceIdentity&,
                                        const host::SeanceDebugSettings*, std::uint32_t, std::uint32_t,
                                        const Guid& requestedId) {
    result.reset();
    Guid seance;
    {
        // The seance and its client data are committed together, and the block ends the
        // transaction before attachSeance makes the seance current. The second text of the locale
        // pair goes to the locale column, which getLocaleInfo reads.
        SqliteDatabase::Transaction transaction(database_);
        seance = createSeance(request.applicationName, requestedId);
        database_
            .prepare("UPDATE seances SET client_address = ?, client_number = ?, language = ?, locale = ? WHERE id = ?")
            .bindText(1, request.clientAddress.toUtf8())
            .bindInt64(2, static_cast<std::int64_t>(request.number))
            .bindText(3, locale.first.toUtf8())
            .bindText(4, locale.second.toUtf8())
            .bindText(5, seanceKey(seance))
            .run();
        transaction.commit();
    }
    attachSeance(seance, true, 0);
}

void FileInfoBaseConnection::authenticateUser(const WString& user, const WString& password, WString& message, bool) {
    message.clear();
    const Guid seance = currentSeanceId();
    if (seance.isNull())
        throw InfoBaseException(kUserCannotBeSet, core::platformText("IDS_BACKEND_NO_SEANCE_FOR_USER",
                                                                     u"The user cannot be set: no session is open"));
    const std::string name = user.toUtf8();
    // An empty hash stands both for an unknown user and for a user without a stored password; the
    // check below treats the two alike.
    std::optional<std::string> hash, secret;
    {
        auto select = database_.prepare("SELECT password, second_factor_secret FROM users WHERE name = ?");
        select.bindText(1, name);
        if (select.step()) {
            if (!select.columnIsNull(0)) hash = select.columnText(0);
            if (!select.columnIsNull(1)) secret = select.columnText(1);
        }
    }
    const std::string given = password.toUtf8();
    const std::string hashText = hash.value_or(std::string());
    // The outcome of this login's check on this thread stands; otherwise the
    // check is the throttle's, and a locked user or address is refused
    // before any derivation, as a wrong password is.
    std::optional<bool> correct = takeCheckedPassword(user, given, hashText);
    if (!correct) {
        // When the throttle refuses, correct stays empty and counts as a wrong password below.
        // When it admits, settlePasswordCheck must follow with the outcome, also for a name
        // without a hash, where spendPasswordVerification takes the place of the real check.
        if (admitPasswordCheck(user, u"authenticateUser")) {
            if (hash)
                correct = verifyPassword(given, hashText);
            else
                spendPasswordVerification(given);
            settlePasswordCheck(user, correct.value_or(false));
        }
    }

    // A failed or pending attempt leaves the seance without a user.
    if (!correct.value_or(false)) {
        setSeanceUser(database_, seance, SeanceUser::None, name);
        logAuthenticationAttempt(u"authenticateUser", user, u"wrong credentials", core::LogLevel::Warning);
        raiseWrongCredentials();
    }
    // A second factor given on this seance stands; otherwise it is asked for
    // (again, while one is pending).
    if (secret && !isSeanceUser(database_, seance, name)) {
        // The pending user must be stored before the raise, because verifySecondFactorAt finds the
        // user through second_factor_user. The raise must not return: the statements after this
        // block authenticate the user without a code.
        setSeanceUser(database_, seance, SeanceUser::SecondFactorPending, name);
        logAuthenticationAttempt(u"authenticateUser", user, u"second factor required", core::LogLevel::Info);
        raiseSecondFactorRequired(seance, user);
    }
    setSeanceUser(database_, seance, SeanceUser::Authenticated, name);
    logAuthenticationAttempt(u"authenticateUser", user, u"success", core::LogLevel::Info);
}

bool FileInfoBaseConnection::verifySecondFactor(const WString& code) {
    const auto now = infoBase_->authenticationTime().time_since_epoch();
    return verifySecondFactorAt(code, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

bool FileInfoBaseConnection::verifySecondFactorAt(const WString& code, std::int64_t unixTime) {
    const Guid seance = currentSeanceId();
    if (seance.isNull() || unixTime < 0) return false;
    // One transaction spans reading the last used step and the failure count and writing the
    // result. The returns before a commit leave both as they were.
    SqliteDatabase::Transaction transaction(database_);
    std::string user, secret;
    std::int64_t lastStep = -1, failures = 0;
    {
        auto select = database_.prepare(
            "SELECT users.name, users.second_factor_secret, users.second_factor_step, seances.second_factor_failures"
            " FROM seances JOIN users ON users.name = seances.second_factor_user"
            " WHERE seances.id = ? AND seances.closed = 0 AND users.second_factor_secret IS NOT NULL");
        select.bindText(1, seanceKey(seance));
        if (!select.step()) return false;  // no second factor is pending
        user = select.columnText(0);
        secret = select.columnText(1);
        lastStep = select.columnInt64(2);
        failures = select.columnInt64(3);
    }
    const WString userName = WString::fromUtf8(user);
    // The seance's wrong codes ended its login: no code is checked on it any more.
    const LoginThrottleSettings settings = throttleSettings();
    if (failures >= settings.secondFactorFailures) {
        logAuthenticationAttempt(u"verifySecondFactor", userName, u"ended by wrong codes", core::LogLevel::Warning);
        return false;
    }
    const std::optional<std::string> key = decodeBase32(secret);
    const std::string given = code.toUtf8();
    // Every step of the window is computed, whatever matches, and compared in constant time.
    std::int64_t accepted = -1;
    // A secret that cannot be decoded or a malformed code skips the comparison, leaves accepted at
    // -1 and is counted as a wrong code.
    if (key && isSixDigitCode(given)) {
        // Accepts the current step and one on either side, to tolerate clock differences. With a
        // step of 30 seconds, for example, time 95 gives current 3 and the steps 2, 3 and 4. Only
        // steps after lastStep count, so if 3 was used last, just the code of step 4 still passes.
        const std::int64_t current = unixTime / kOneTimePasswordStepSeconds;
        for (std::int64_t step = current - 1; step <= current + 1; ++step) {
            if (step < 0) continue;
            const std::string expected = oneTimePassword(*key, static_cast<std::uint64_t>(step));
            if (CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0 && step > lastStep) accepted = step;
        }
    }
    if (accepted < 0) {
        database_.prepare("UPDATE seances SET second_factor_failures = second_factor_failures + 1 WHERE id = ?")
            .bindText(1, seanceKey(seance))
            .run();
        transaction.commit();
        // The variable failures holds the count before this attempt. With a limit of 5, a stored 3
        // becomes 4 and the login goes on; a stored 4 becomes 5 and the throttle is told. Later
        // calls stop at the check above, so they do not report the ended login again.
        if (failures + 1 < settings.secondFactorFailures) {
            logAuthenticationAttempt(u"verifySecondFactor", userName, u"wrong or used code", core::LogLevel::Warning);
            return false;
        }
        // The last wrong code the seance survives ends its login; it counts
        // as a failed attempt of the user and the address.
        infoBase_->loginThrottle().failed(throttleAttempt(userName), settings, infoBase_->authenticationTime());
        logAuthenticationAttempt(u"verifySecondFactor", userName, u"wrong code, the login ended",
                                 core::LogLevel::Warning);
        return false;
    }
    // The used step and the authenticated user are committed together, so a login cannot succeed
    // without its code being spent. setSeanceUser also clears second_factor_user, so a further
    // call finds nothing pending.
    database_.prepare("UPDATE users SET second_factor_step = ? WHERE name = ?").bindInt64(1, accepted).bindText(2, user).run();
    setSeanceUser(database_, seance, SeanceUser::Authenticated, user);
    transaction.commit();
    logAuthenticationAttempt(u"verifySecondFactor", userName, u"success", core::LogLevel::Info);
    return true;
}

std::int32_t FileInfoBaseConnection::isAdmissionExempt() { return 0; }

void FileInfoBaseConnection::completeSeanceStart(std::uint32_t) {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return;
    database_.prepare("UPDATE seances SET started = 1 WHERE id = ?").bindText(1, seanceKey(seance)).run();
}

// Binds the rights to the seance current at this call. Without one the object is still returned,
// but it refuses every right.
ComPtr<host::IAccessRights> FileInfoBaseConnection::getAccessRights() {
    return core::makeObject<AccessRights, host::IAccessRights>(ComPtr<FileInfoBaseConnection>(this),
                                                               currentSeanceId());
}

ComPtr<host::IConfigurationObject> FileInfoBaseConnection::getConfigurationObject() {
    return core::makeObject<ConfigurationObject, host::IConfigurationObject>(storedCompatibility(database_),
                                                                             infoBase_->applicationConfiguration());
}

}  // namespace backend
