// What a login asks of a file infobase connection beside session start: the
// check of credentials before a seance is touched, privileged mode, the
// confirmation of an authentication, and the second factor of the attached
// seance for the host's second-factor service, and the login throttle's part
// in every check of a password. Every check of a password is logged as
// authenticateUser logs it: the user name and the outcome.
#include <algorithm>
#include <optional>

#include "FileInfoBaseConnection.h"
#include "FileInfoBaseUsers.h"
#include "components/Backend.h"
#include "components/LoginThrottle.h"
#include "core/Logger.h"
#include "core/Url.h"
#include "coreqx/PlatformTexts.h"
#include "host/RequestServices.h"

namespace backend {

namespace {

// The password a login passes for an operating-system authentication, which
// this platform does not have.
constexpr std::u16string_view kOsAuthenticationMarker = u"#LKTNHOG#";
// The second-factor states of a user record.
constexpr std::uint32_t kNothingToDo = 1;
constexpr std::uint32_t kSecondFactorToPerform = 3;

std::string seanceKey(const Guid& seance) { return core::to_string(seance).toUtf8(); }

// A flag of the attached seance's row; false without a seance.
bool seanceFlag(SqliteDatabase& database, const Guid& seance, const char* column) {
    // The column name is joined into the SQL because a name cannot be bound as a parameter. Pass
    // only literals from this code, never text from a request.
    if (seance.isNull()) return false;
    auto select = database.prepare(std::string("SELECT ") + column + " FROM seances WHERE id = ?");
    select.bindText(1, seanceKey(seance));
    return select.step() && select.columnInt64(0) != 0;
}

// The connection of the request served on this thread; null when none.
ComPtr<host::IConnection> currentConnection() {
    auto connections = core::createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
    return connections ? connections->getCurrentConnection() : nullptr;
}

// Asks the web server to hold the current answer back this long, at most
// the settings' longest delay.
void holdAnswer(std::chrono::milliseconds wanted, const LoginThrottleSettings& settings) {
    // The cap matters for locks: with 60 seconds of lock left and a longest delay of 5 seconds,
    // the answer is held for 5000 milliseconds.
    const auto held = std::min<std::chrono::milliseconds>(wanted, std::chrono::seconds(settings.maxDelaySeconds));
    if (held.count() <= 0) return;
    const ComPtr<host::IConnection> connection = currentConnection();
    // Holding is optional: where the query yields no IAnswerHold, the answer goes out without
    // delay.
    if (const ComPtr<host::IAnswerHold> hold = core::query<host::IAnswerHold>(connection.get()))
        hold->holdAnswer(static_cast<std::uint32_t>(held.count()));
}

}  // namespace

// The service is looked up on each call and nothing is kept here. Without the service,
// default-constructed settings apply.
LoginThrottleSettings FileInfoBaseConnection::throttleSettings() {
    auto* service = core::queryService<ILoginThrottleSettings>();
    return service ? service->getSettings() : LoginThrottleSettings{};
}

// Names the attempt by user and by peer. The address stays empty when the thread serves no
// connection or the connection reports no peer address.
LoginThrottle::Attempt FileInfoBaseConnection::throttleAttempt(const WString& user) {
    LoginThrottle::Attempt attempt{user.toUtf8(), {}};
    if (const ComPtr<host::IConnection> connection = currentConnection()) {
        host::PeerInfo peer;
        connection->getPeer(peer);
        // Only the host part is kept, so a client that comes back from another port still counts
        // as the same address.
        if (!peer.peerAddress.empty()) attempt.address = core::URL(u"tcp", peer.peerAddress).host().toUtf8();
    }
    return attempt;
}

// Call this before the password is checked, and follow each admitted check with
// settlePasswordCheck so that the throttle learns the outcome. On refusal the attempt is logged
// under the name in function, and the caller must stop there.
bool FileInfoBaseConnection::admitPasswordCheck(const WString& user, const char16_t* function) {
    const LoginThrottleSettings settings = throttleSettings();
    const LoginThrottle::Admission admission =
        infoBase_->loginThrottle().admit(throttleAttempt(user), settings, infoBase_->authenticationTime());
    if (!admission.admitted) {
        logAuthenticationAttempt(function, user, u"locked after failed attempts", core::LogLevel::Warning);
        holdAnswer(admission.lockRemaining, settings);
    }
    return admission.admitted;
}

void FileInfoBaseConnection::settlePasswordCheck(const WString& user, bool correct) {
    // A correct password is reported to the throttle and returns here, so its answer is never
    // held.
    if (correct) return infoBase_->loginThrottle().succeeded(throttleAttempt(user));
    const LoginThrottleSettings settings = throttleSettings();
    // The throttle's answer to a failure is the delay, which is then passed on to the web server.
    holdAnswer(infoBase_->loginThrottle().failed(throttleAttempt(user), settings, infoBase_->authenticationTime()),
               settings);
}

// Checks a password without changing the seance. It leaves two notes under the current thread:
// checkedPasswords_, which spares the authentication that follows a second derivation, and
// verifiedUsers_, which lets prepareSecondFactor go ahead. userInfo is filled only on success.
bool FileInfoBaseConnection::checkCredentials(const WString& user, const WString& password,
                                              host::ContextInfoRecord& userInfo) {
    const std::thread::id thread = std::this_thread::get_id();
    {
        std::lock_guard lock(verifiedUsersMutex_);
        // A thread may serve one login after another, so notes of an earlier one go first.
        // Otherwise a refusal further down would leave another user's verification standing for
        // this request.
        verifiedUsers_.erase(thread);
        checkedPasswords_.erase(thread);
    }
    // This refusal comes before the throttle is asked, so it does not count as a failed attempt.
    if (password == kOsAuthenticationMarker) {
        logAuthenticationAttempt(u"checkCredentials", user, u"no operating-system authentication",
                                 core::LogLevel::Debug);
        return false;
    }
    const std::string name = user.toUtf8();
    struct Stored {
        std::optional<std::string> hash;
        std::string id, fullName;
        bool secondFactor = false;
    };
    // Empty for an unknown name. A known user without a password has a record whose hash is empty.
    // Both end up with an empty hashText below and are refused.
    std::optional<Stored> stored;
    {
        auto select =
            database_.prepare("SELECT password, id, full_name, second_factor_secret IS NOT NULL FROM users WHERE name = ?");
        select.bindText(1, name);
        if (select.step()) {
            stored.emplace();
            if (!select.columnIsNull(0)) stored->hash = select.columnText(0);
            stored->id = select.columnText(1);
            stored->fullName = select.columnText(2);
            stored->secondFactor = select.columnInt64(3) != 0;
        }
    }
    // A locked user or address is refused before any derivation.
    if (!admitPasswordCheck(user, u"checkCredentials")) return false;
    const std::string given = password.toUtf8();
    const std::string hashText = stored && stored->hash ? *stored->hash : std::string();
    bool correct = false;
    // With no hash to compare, the else branch still does password work, so that a quick answer
    // does not tell an unknown name from a wrong password.
    if (!hashText.empty())
        correct = verifyPassword(given, hashText);
    else
        spendPasswordVerification(given);
    settlePasswordCheck(user, correct);
    if (!correct) {
        // The authentication of this login takes the outcome without a second derivation.
        const PasswordCheckDigest digest = passwordCheckDigest(given, hashText);
        {
            std::lock_guard lock(verifiedUsersMutex_);
            // The digest is made with the same hashText, empty for an unknown user, so
            // takeCheckedPassword finds this failure only when it is given that same text.
            checkedPasswords_[thread] = {user, digest, false};
        }
        logAuthenticationAttempt(u"checkCredentials", user, u"wrong credentials", core::LogLevel::Warning);
        return false;
    }

    Guid id;
    core::from_string(std::string_view(stored->id), id);
    // A seance that already belongs to this user is taken as having passed the second factor. A
    // user with a secret therefore gets kSecondFactorToPerform on a new seance and kNothingToDo
    // when checked again inside their own.
    const bool secondFactorGiven = isSeanceUser(database_, currentSeanceId(), name);
    userInfo.id1 = id;
    userInfo.text1 = user;
    userInfo.text2 = WString::fromUtf8(stored->fullName);
    userInfo.value32 = stored->secondFactor && !secondFactorGiven ? kSecondFactorToPerform : kNothingToDo;
    // Only a non-empty hashText can lead here, so both stored and its hash hold a value.
    const PasswordCheckDigest digest = passwordCheckDigest(given, *stored->hash);
    {
        std::lock_guard lock(verifiedUsersMutex_);
        verifiedUsers_[thread] = user;
        checkedPasswords_[thread] = {user, digest, true};
    }
    logAuthenticationAttempt(u"checkCredentials", user, u"success", core::LogLevel::Info);
    return true;
}

// The back end's code of a refused access (the client is answered 403).
constexpr std::int32_t kAccessRefused = 13;

void FileInfoBaseConnection::setPrivilegedMode() {
    const Guid seance = currentSeanceId();
    const ComPtr<host::IAccessRights> rights = getAccessRights();
    // The right is asked of the current user's access rights; a missing seance or missing rights
    // object refuses as well.
    if (seance.isNull() || !rights || !rights->hasRight(nullptr, host::kAdministrationRightId, true, core::kNullGuid, 0))
        throw InfoBaseException(kAccessRefused,
                                core::platformText("IDS_BACKEND_PRIVILEGED_MODE_REFUSED",
                                                   u"Privileged mode is not allowed: the user does not hold the right "
                                                   u"to administer the infobase"));
    // The flag is kept in the seance's row, so isPrivilegedMode sees it in later requests of the
    // same seance too.
    database_.prepare("UPDATE seances SET privileged = 1 WHERE id = ?").bindText(1, seanceKey(seance)).run();
}

void FileInfoBaseConnection::confirmAuthentication() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return;
    // The condition on user_name leaves a seance without a user unconfirmed, and the caller is not
    // told.
    database_.prepare("UPDATE seances SET authentication_confirmed = 1 WHERE id = ? AND user_name IS NOT NULL")
        .bindText(1, seanceKey(seance))
        .run();
}

bool FileInfoBaseConnection::isPrivilegedMode() { return seanceFlag(database_, currentSeanceId(), "privileged"); }

bool FileInfoBaseConnection::isAuthenticationConfirmed() {
    return seanceFlag(database_, currentSeanceId(), "authentication_confirmed");
}

bool FileInfoBaseConnection::hasSecondFactor() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return false;
    // A user waiting for the second factor goes before the logged-in one: with second_factor_user
    // "B" and user_name "A", the secret of "B" decides.
    auto select = database_.prepare(
        "SELECT 1 FROM seances JOIN users ON users.name = coalesce(seances.second_factor_user, seances.user_name)"
        " WHERE seances.id = ? AND seances.closed = 0 AND users.second_factor_secret IS NOT NULL");
    select.bindText(1, seanceKey(seance));
    return select.step();
}

// Hands over what checkCredentials found on this thread. No value means there is nothing usable
// and the caller has to verify the password itself; false means the password was already found
// wrong.
std::optional<bool> FileInfoBaseConnection::takeCheckedPassword(const WString& user, std::string_view password,
                                                                std::string_view hashText) {
    CheckedPassword checked;
    {
        std::lock_guard lock(verifiedUsersMutex_);
        const auto found = checkedPasswords_.find(std::this_thread::get_id());
        if (found == checkedPasswords_.end()) return std::nullopt;
        checked = std::move(found->second);
        // The note is removed before it is compared, so it serves one call even when the user or
        // password turns out to differ.
        checkedPasswords_.erase(found);
    }
    if (checked.user != user) return std::nullopt;
    // The digest covers the stored hash as well, so a password changed since the check makes the
    // note useless rather than wrong.
    if (!matchesPasswordCheck(checked.digest, password, hashText)) return std::nullopt;
    return checked.correct;
}

// Moves the attached open seance to waiting for the second factor. It needs a successful
// checkCredentials for the same user earlier on this thread.
bool FileInfoBaseConnection::prepareSecondFactor(const WString& user) {
    const Guid seance = currentSeanceId();
    if (seance.isNull() || !isOpenSeance(seance)) return false;
    {
        // The password must have been checked on this thread; it serves one preparation.
        std::lock_guard lock(verifiedUsersMutex_);
        const auto verified = verifiedUsers_.find(std::this_thread::get_id());
        // A note for a different user is left in place; a matching one is used up, even if the
        // user then proves to have no secret.
        if (verified == verifiedUsers_.end() || verified->second != user) return false;
        verifiedUsers_.erase(verified);
    }
    const std::string name = user.toUtf8();
    auto select = database_.prepare("SELECT 1 FROM users WHERE name = ? AND second_factor_secret IS NOT NULL");
    select.bindText(1, name);
    if (!select.step()) return false;
    // The user is recorded as pending, not as logged in, so the password alone does not complete
    // the login.
    setSeanceUser(database_, seance, SeanceUser::SecondFactorPending, name);
    logAuthenticationAttempt(u"prepareSecondFactor", user, u"second factor required", core::LogLevel::Info);
    return true;
}

// Empty without a seance, for a closed seance, and when no second factor is awaited.
WString FileInfoBaseConnection::pendingSecondFactorUser() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return {};
    auto select = database_.prepare(
        "SELECT second_factor_user FROM seances WHERE id = ? AND closed = 0 AND second_factor_user IS NOT NULL");
    select.bindText(1, seanceKey(seance));
    return select.step() ? WString::fromUtf8(select.columnText(0)) : WString();
}

bool FileInfoBaseConnection::hasAuthenticatedUser() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return false;
    // Only user_name counts here; a user still waiting in second_factor_user is not authenticated.
    auto select = database_.prepare("SELECT 1 FROM seances WHERE id = ? AND closed = 0 AND user_name IS NOT NULL");
    select.bindText(1, seanceKey(seance));
    return select.step();
}

void FileInfoBaseConnection::resetSecondFactor() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return;
    // Only the waiting user is cleared. user_name stays, so hasSecondFactor then goes by the
    // logged-in user, if there is one.
    database_.prepare("UPDATE seances SET second_factor_user = NULL WHERE id = ?").bindText(1, seanceKey(seance)).run();
}

}  // namespace backend
