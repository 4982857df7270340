// The persistent session manager of published services: the reuse mode of a
// request decides whether its seance is new, kept for the client, pooled or
// chosen by the service; the manager owns the order of the host's calls, the
// pool key and the answers to the client.
#include "session/PersistentIBSeanceManager.h"

#include <array>
#include <exception>
#include <limits>
#include <vector>

#include "answers/HexDigest.h"
#include "answers/RequestValues.h"
#include "components/Backend.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/ExtensionHeaders.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/ZorvModule.h"
#include "road/InfoBasePontrelSupport.h"

namespace zorvcore {

namespace {

constexpr const char* kReuseSettingsHeader = host::headers::kServicesReuseSeances;
constexpr const char* kServerUserNameHeader = host::headers::kServerUserName;
constexpr const char* kIbSessionHeader = "IBSession";
constexpr std::u16string_view kIbSessionStart = u"start";
constexpr std::u16string_view kIbSessionFinish = u"finish";
constexpr const char16_t* kSspiRequireEntry = u"SSPI_Require";
constexpr std::uint32_t kOsExchangeStatus = 203;
// Pooled seances that the pool opens live this much longer than their lifetime.
constexpr std::uint32_t kPooledLifetimeMargin = 20;
// SeanceContextException code with which putting a seance back asks to drop it from the pool.
constexpr std::int32_t kSeanceLeavesPool = 1;

// The reuse settings of a request: the settings object (null without the
// header) and the user the web-server extension names.
struct ReuseSettingsRead {
    core::ComPtr<host::ISeanceReuseSettings> settings;
    WString serverUserName;
};

// Each call parses the header into a new object, so changes made through setSettings while a
// request's seance starts are not seen when it finishes.
ReuseSettingsRead readReuseSettings(host::IHttpRequest* request) {
    ReuseSettingsRead read;
    WString value;
    if (request->getHeader(kReuseSettingsHeader, value)) {
        read.settings = core::createObject<host::ISeanceReuseSettings>(host::ISeanceReuseSettings::clsid);
        if (read.settings) read.settings->parse(value);
    }
    core::NString user;
    // Without the header the name stays empty, which makes makeSeancePoolKey fall back to the
    // request's own credentials.
    if (request->getHeaderNarrow(kServerUserNameHeader, user)) read.serverUserName = user.toWString();
    return read;
}

// The pointer is borrowed from read, which must outlive its use; the failure names the caller's
// position through the default argument.
host::ISeanceReuseSettings* requireSettings(const ReuseSettingsRead& read,
                                            SourceLocation where = SourceLocation::current()) {
    if (!read.settings) throwAssertionFailure("reuse settings", where);
    return read.settings.get();
}

WString settingsKeyOf(host::ISeanceReuseSettings* settings) {
    WString key;
    settings->getKey(key);
    return key;
}

// The process's pool service under its first id, else under its second.
host::ISeancePool* seancePool() {
    core::RODE_Process* process = core::current_process();
    if (!process) return nullptr;
    if (auto* pool = process->queryService<host::ISeancePool>()) return pool;
    core::IUnknown* service = process->queryService(host::ISeancePool::iid2);
    if (!service) return nullptr;
    core::ComPtr<host::ISeancePool> pool;
    // When the service does not offer the interface, pool stays null and so does the answer.
    service->queryInterface(host::ISeancePool::iid2, pool.putVoid());
    return pool.get();  // services live as long as the process: the reference is borrowed
}

// For the paths that cannot go on without a pool: a missing service is an assertion failure, not
// an answer worded for the client.
host::ISeancePool& requirePool() {
    host::ISeancePool* pool = seancePool();
    if (!pool) throwAssertionFailure("seance pool service");
    return *pool;
}

// Being noreturn, it lets a switch case end in a call to it without a break, as the timeout case
// of startPooledSeance does.
[[noreturn]] void raiseForClient(std::int32_t status, std::string_view key) {
    throw PontrelException(status, loadModuleString(key), nullptr, core::kNullGuid, {}, {}, core::kNullGuid);
}

// A missing header equals nothing, and case is ignored, so "Start" counts as "start".
bool headerEquals(host::IHttpRequest* request, std::u16string_view expected) {
    WString value;
    return request->getHeader(kIbSessionHeader, value) && value.equalsNoCase(expected);
}

// Only presence matters here: a header with an empty or unknown value counts as well.
bool hasHeader(host::IHttpRequest* request, const char* name) {
    WString value;
    return request->getHeader(name, value);
}

// Whether the connection holds the marker of an authentication exchange with
// the operating system.
bool isSspiRequired() {
    // Without a connection object the answer is false, as if no exchange were going on.
    auto connection = core::createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
    return connection && connection->findObject(kSspiRequireEntry);
}

// The interface language and the locale code of the process.
host::WStringPair processLocale() {
    core::RODE_Process* process = core::current_process();
    const WString language = process ? process->currentLanguage() : WString(u"en");
    return {language, language};
}

// The evaluator gets an empty parameter map; without the evaluator the code is 0.
std::uint32_t clientParamsCode() {
    auto evaluator = core::createObject<host::IClientParamsEvaluator>(host::IClientParamsEvaluator::clsid);
    return evaluator ? evaluator->evaluate(core::ParamMap()) : 0;
}

// Keeps the low 32 bits only: 4294967301 becomes 5.
std::uint32_t lowLifetime(std::uint64_t lifetime) { return static_cast<std::uint32_t>(lifetime); }

// Saturates instead of wrapping: 600 gives 620, while 4294967290 gives 4294967295, where a plain
// addition would wrap to 14.
std::uint32_t pooledLifetime(std::uint64_t lifetime) {
    const std::uint32_t low = lowLifetime(lifetime);
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    return low > kMax - kPooledLifetimeMargin ? kMax : low + kPooledLifetimeMargin;
}

// Does nothing when no seance is attached, so error paths may call it without knowing how far the
// opening got.
void closeCurrentSeance(host::IInfoBaseContext* infoBase) {
    if (!infoBase->currentSeanceId().isNull()) infoBase->closeSeance();
}

// Closing on an error path must not replace the failure being passed on.
void closeCurrentSeanceQuietly(host::IInfoBaseContext* infoBase) noexcept {
    try {
        closeCurrentSeance(infoBase);
    } catch (...) {
    }
}

// Called from catch blocks that rethrow, where an exception from remove would take the place of
// the original failure.
void removeQuietly(host::ISeancePool& pool, const SeancePoolKey& key, const Guid& id) noexcept {
    try {
        pool.remove(key, id);
    } catch (...) {
    }
}

// Opens a new seance for the request and answers its id (null when none was opened).
Guid openNewSeance(zorv::IRequestContext* context, const WString& applicationName, std::uint32_t lifetime,
                   const Guid& requestedId) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const host::SeanceRequest request{clientParamsCode(), applicationName, {}, 0, 0};
    core::ComPtr<core::IUnknown> result;
    infoBase->openSeance(result, request, processLocale(), host::SeanceIdentity{}, nullptr, lifetime, 0,
                         requestedId);
    // The id is read back from the context because the seance may have been opened under another
    // id than the requested one; startPooledSeance relies on seeing that difference.
    return infoBase->currentSeanceId();
}

// Authenticates the attached seance with the request's credentials; false
// when the authentication started an exchange with the operating system,
// which ends the seance and leaves status 203 on the response.
bool authenticateSeance(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    WString user, password;
    Guid sessionId;
    getRequestCredentials(request, user, password, sessionId);
    // Has to be read before the authentication, so that a marker left by an earlier exchange is
    // not taken for one started here.
    const bool exchangeBefore = isSspiRequired();
    infoBase->applyZoneAndSafeSession(getZoneInfo(request, {}), getSafeSessionHeader(request));
    WString message;
    // A session id in the credentials takes precedence; user and password are then not used for
    // authentication.
    if (!sessionId.isNull())
        infoBase->authenticateBySessionId(sessionId, message);
    else
        infoBase->authenticateUser(user, password, message, false);
    // Only a marker that appeared during this call means a new exchange. If it was there before,
    // the client is already answering, and the code goes on to confirm.
    if (!exchangeBefore && isSspiRequired()) {
        closeCurrentSeance(infoBase);
        context->getResponse()->setStatus(kOsExchangeStatus);
        return false;
    }
    infoBase->confirmAuthentication();
    return true;
}

// A new authenticated seance; any failure closes what was opened and passes on.
bool openAuthenticatedSeance(zorv::IRequestContext* context, const WString& applicationName, std::uint32_t lifetime) {
    try {
        openNewSeance(context, applicationName, lifetime, core::kNullGuid);
        // A false result is no failure: the seance is closed and the status set by then, so the
        // callers can return without looking at it.
        return authenticateSeance(context);
    } catch (...) {
        closeCurrentSeanceQuietly(context->getInfoBaseContext());
        throw;
    }
}

// Hexadecimal text of every UTF-16 unit (high byte first), so that no two
// texts read alike.
void addExactText(host::IDigest& digest, const WString& text) {
    // The letter "A" gives the bytes 00 and 41. Both bytes of a unit are kept, so characters
    // outside Latin-1 stay distinct as well.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    // The bar is no hexadecimal digit and so marks the end of a text: "ab" and "c" give
    // "00610062|0063|", but "a" and "bc" give "0061|00620063|".
    digest.addText(hexDigest(bytes) + u"|");
}

WString credentialsDigest(const WString& user, const WString& password, const Guid& sessionId) {
    auto digest = core::createObject<host::IDigest>(host::IDigest::clsid);
    std::array<std::uint8_t, 32> value{};
    if (digest) {
        addExactText(*digest, user);
        addExactText(*digest, password);
        // A null id still adds an empty text, so the digest is always made of three delimited
        // parts.
        addExactText(*digest, sessionId.isNull() ? WString() : core::to_string(sessionId));
    }
    // Without the digest a key would have to carry the password: refuse.
    if (!digest || !digest->getSha256Digest(value))
        throwAssertionFailure("SHA-256 digest");
    return hexDigest(value);
}

}  // namespace

// The starting, finishing and closing of a seance each rebuild the key from their own request, so
// it must depend on nothing but the request and the two arguments. Anything that differs between
// two requests of one client would part a seance from the key it was put under.
SeancePoolKey makeSeancePoolKey(host::IHttpRequest* request, const WString& settingsKey, const WString& serverUserName) {
    WString user, password;
    Guid sessionId;
    getRequestCredentials(request, user, password, sessionId);
    SeancePoolKey key;
    key.settingsKey = settingsKey;
    // The name given by the web-server extension comes first, then the session id, then the user
    // of the request.
    if (!serverUserName.empty())
        key.user = serverUserName;
    else if (!sessionId.isNull())
        key.user = core::to_string(sessionId);
    else
        key.user = user;
    // All three credentials enter the digest whichever of them became the user above, so two
    // requests under one server user name but with different passwords still differ in this part.
    key.password = credentialsDigest(user, password, sessionId);
    key.zone = getZoneInfo(request, {});
    key.safeSession = getSafeSessionHeader(request);
    return key;
}

// The mode in the header is a starting point: for a service-defined one the service is asked
// first. If it answers, say, pool, the request goes straight to startPooledSeance with flag 0; if
// it gives no answer, the mode stays as it is and startServiceDefinedSeance opens a seance before
// asking again.
void PersistentIBSeanceManager::startRequestSeance(zorv::IRequestContext* context, const WString& applicationName,
                                                   WString& poolText) {
    const ReuseSettingsRead read = readReuseSettings(context->getRequest());
    host::ISeanceReuseSettings* settings = requireSettings(read);
    if (settings->getSettings().mode == host::kSeanceReuseService) {
        SeanceReuseSettings owner;
        if (getSeanceReuseSettings(context, owner)) settings->setSettings(owner);
    }
    switch (settings->getSettings().mode) {
        case host::kSeanceReuseNone:
            return startSeanceWithoutReuse(context, applicationName);
        case host::kSeanceReuseClient:
            return startClientKeptSeance(context, applicationName, settings);
        case host::kSeanceReusePool:
            // Only this branch fills the caller's poolText; the service-defined start passes a
            // text of its own that is dropped.
            startPooledSeance(context, applicationName, 0, read.serverUserName, poolText, settings);
            return;
        case host::kSeanceReuseService:
            return startServiceDefinedSeance(context, applicationName, read.serverUserName, settings);
        // An unknown mode starts no seance and raises nothing.
        default:
            return;
    }
}

void PersistentIBSeanceManager::startSeanceWithoutReuse(zorv::IRequestContext* context,
                                                        const WString& applicationName) {
    // Without reuse there is no seance to name, so any session header, whatever its value, and any
    // session id is answered with 400.
    if (hasHeader(context->getRequest(), kIbSessionHeader) || !context->getSessionId().isNull())
        raiseForClient(PontrelException::kBadRequest, "IDS_ERR_SEANCEREUSENOTAVAILABLE");
    openAuthenticatedSeance(context, applicationName, 0);
}

void PersistentIBSeanceManager::startClientKeptSeance(zorv::IRequestContext* context, const WString& applicationName,
                                                      host::ISeanceReuseSettings* settings) {
    // A request that names its seance is attached to it already.
    if (!context->getSessionId().isNull()) return;
    // With no session id the client must ask for a new seance explicitly; a missing header or
    // "finish" is answered with 400.
    if (!headerEquals(context->getRequest(), kIbSessionStart))
        raiseForClient(PontrelException::kBadRequest, "IDS_ERR_NOSEANCEID");
    openAuthenticatedSeance(context, applicationName, lowLifetime(settings->getSettings().lifetime));
}

// The pool's answer decides what happens, and it is returned so that startServiceDefinedSeance can
// tell when the work was left to it. The flag is passed on to the pool unchanged.
std::uint32_t PersistentIBSeanceManager::startPooledSeance(zorv::IRequestContext* context,
                                                           const WString& applicationName, std::uint8_t flag,
                                                           const WString& serverUserName, WString& poolText,
                                                           host::ISeanceReuseSettings* settings) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    host::ISeancePool& pool = requirePool();
    // Built once, before setSettings below changes the settings, and used for each later remove,
    // so that a reservation is given back under the key it was made with.
    const SeancePoolKey key = makeSeancePoolKey(context->getRequest(), settingsKeyOf(settings), serverUserName);
    SeanceReuseSettings record = settings->getSettings();
    Guid id;
    const std::uint32_t answer = pool.acquire(key, core::kNullGuid, poolText, flag, record, id);
    // The record was handed to acquire and goes back before any branch, so that the caller reads
    // the settings as the pool left them.
    settings->setSettings(record);
    switch (answer) {
        case host::ISeancePool::kAcquireTimedOut:
            closeCurrentSeance(infoBase);
            raiseForClient(PontrelException::kNotAcceptable, "IDS_ERR_SEANCEREQUESTTIMOUT");
        case host::ISeancePool::kAcquireUseSeance:
            try {
                // A reused seance is attached without a new authentication; the request's
                // credentials have had their part in the key that found it.
                infoBase->attachSeance(id, true, 0);
            } catch (...) {
                // A seance the infobase no longer knows is of no use to the pool either.
                removeQuietly(pool, key, id);
                throw;
            }
            break;
        case host::ISeancePool::kAcquireOpenSeance: {
            // The pool reserved a place under the out id; a seance opened
            // under another id gives the reservation back and joins the pool
            // under its own id when it is put back.
            const Guid reserved = id;
            // Stays false when no seance was opened or an exchange was started; the null id is
            // dealt with first, below.
            bool authenticated = false;
            try {
                id = openNewSeance(context, applicationName, pooledLifetime(record.lifetime), reserved);
                // Comes before the authentication on purpose. Once id holds the new value, the
                // catch block removes only that one, so a reservation still standing when the
                // authentication fails would be left in the pool.
                if (!id.isNull() && id != reserved) pool.remove(key, reserved);
                if (!id.isNull()) authenticated = authenticateSeance(context);
            } catch (...) {
                closeCurrentSeanceQuietly(infoBase);
                // If the opening itself throws, id was never assigned and still holds the reserved
                // id; if the authentication throws, it holds the opened one.
                removeQuietly(pool, key, id.isNull() ? reserved : id);
                throw;
            }
            // The opening can also yield no seance without throwing. The catch block does not see
            // that case, so the reservation is given back here before the client gets 406.
            if (id.isNull()) {
                closeCurrentSeance(infoBase);
                pool.remove(key, reserved);
                raiseForClient(PontrelException::kNotAcceptable, "IDS_ERR_SEANCEREUSENOTAVAILABLE");
            }
            // An exchange with the operating system ended the seance: it leaves the pool.
            if (!authenticated) pool.remove(key, id);
            break;
        }
        // kAcquireLeftToCaller ends here with nothing opened or attached; the returned answer
        // tells the caller to go on.
        default:
            break;
    }
    return answer;
}

// The service's choice is read from an open, authenticated seance, so the seance is opened first
// and then fitted to the mode chosen: taken out of the pool, given a lifetime, or put into the
// pool.
void PersistentIBSeanceManager::startServiceDefinedSeance(zorv::IRequestContext* context,
                                                          const WString& applicationName,
                                                          const WString& serverUserName,
                                                          host::ISeanceReuseSettings* settings) {
    WString noPoolText;
    // With any other answer startPooledSeance has either finished the start or thrown, and nothing
    // is left to do here.
    if (startPooledSeance(context, applicationName, 1, serverUserName, noPoolText, settings) !=
        host::ISeancePool::kAcquireLeftToCaller)
        return;
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    host::ISeancePool& pool = requirePool();
    // Built before storeOwnerSettings replaces the settings; every branch and the catch block
    // below use this same key.
    const SeancePoolKey key = makeSeancePoolKey(context->getRequest(), settingsKeyOf(settings), serverUserName);
    // Declared outside the try so that the catch block can see it; it is still null there if the
    // opening threw.
    Guid id;
    // Whatever fails once the seance is open, it leaves the pool and is closed.
    try {
        id = openNewSeance(context, applicationName, 0, core::kNullGuid);
        // The exchange has closed the seance and set the status already; only its place in the
        // pool is left to clear.
        if (!authenticateSeance(context)) {
            if (!id.isNull()) pool.remove(key, id);
            return;
        }
        storeOwnerSettings(context, settings);
        const SeanceReuseSettings chosen = settings->getSettings();
        switch (chosen.mode) {
            case host::kSeanceReuseNone:
                // The seance leaves the pool but stays open for this request; finishRequestSeance
                // closes it when the mode is none.
                pool.remove(key, id);
                break;
            case host::kSeanceReuseClient:
                pool.remove(key, id);
                // This refusal is thrown inside the try, so the catch block closes the seance just
                // opened and the client's 400 leaves nothing behind.
                if (!headerEquals(context->getRequest(), kIbSessionStart))
                    raiseForClient(PontrelException::kBadRequest, "IDS_ERR_NOSEANCEID");
                // The seance was opened with lifetime 0 because the service's choice was not known
                // then; here and in the pool case it gets the chosen one.
                infoBase->setSeanceLifetime(lowLifetime(chosen.lifetime), 0);
                break;
            case host::kSeanceReusePool:
                infoBase->setSeanceLifetime(lowLifetime(chosen.lifetime), 0);
                // The seance is put while this request goes on using it; finishRequestSeance
                // detaches it and then puts it with 1.
                pool.put(key, id, 0);
                break;
            default:
                break;
        }
    } catch (...) {
        if (!id.isNull()) removeQuietly(pool, key, id);
        closeCurrentSeanceQuietly(infoBase);
        throw;
    }
}

void PersistentIBSeanceManager::storeOwnerSettings(zorv::IRequestContext* context,
                                                   host::ISeanceReuseSettings* settings) {
    SeanceReuseSettings owner;
    // The record is stored whatever the call answers, unlike in startRequestSeance, which keeps
    // the client's settings on a false answer.
    getSeanceReuseSettings(context, owner);
    settings->setSettings(owner);
}

void PersistentIBSeanceManager::finishRequestSeance(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // After an exchange with the operating system, for example, the seance is closed already.
    // Returning before the settings are required also spares such a request the assertion failure
    // for a missing header.
    if (infoBase->currentSeanceId().isNull()) return;
    host::IHttpRequest* request = context->getRequest();
    const ReuseSettingsRead read = readReuseSettings(request);
    host::ISeanceReuseSettings* settings = requireSettings(read);
    // The header was parsed afresh and names the service mode again, so the service's choice has
    // to be fetched a second time to know how to finish.
    if (settings->getSettings().mode == host::kSeanceReuseService) storeOwnerSettings(context, settings);
    switch (settings->getSettings().mode) {
        case host::kSeanceReuseNone:
            infoBase->closeSeance();
            break;
        case host::kSeanceReuseClient:
            // Only the request that started the seance gets the cookie. One with neither value
            // leaves the seance open for the client's next request.
            if (headerEquals(request, kIbSessionStart))
                infoBaseService().setIbSessionCookie(context->getResponse(), infoBase->currentSeanceId());
            else if (headerEquals(request, kIbSessionFinish))
                infoBase->closeSeance();
            break;
        case host::kSeanceReusePool: {
            host::ISeancePool& pool = requirePool();
            const SeancePoolKey key = makeSeancePoolKey(request, settingsKeyOf(settings), read.serverUserName);
            // Saved before the next call, after which the context no longer has this seance as its
            // current one.
            const Guid id = infoBase->currentSeanceId();
            try {
                // Attaching the null id lets go of the seance. That comes before put, since from
                // then on another request may acquire it.
                infoBase->attachSeance(core::kNullGuid, true, 0);
                pool.put(key, id, 1);
            } catch (const backend::SeanceContextException& e) {
                // This one code is an instruction and no failure: the seance is dropped from the
                // pool and the request ends normally. Any other code is reported and passed on.
                if (e.code() != kSeanceLeavesPool) {
                    reportException(e);
                    throw;
                }
                pool.remove(key, id);
            }
            break;
        }
        // An unknown mode leaves the seance as it is, neither closed nor pooled.
        default:
            break;
    }
}

// A core::Exception is reported and ends here; exceptions of other types still pass to the caller.
void PersistentIBSeanceManager::finishRequestSeanceNoThrow(zorv::IRequestContext* context) {
    try {
        finishRequestSeance(context);
    } catch (const core::Exception& e) {
        reportException(e);
    }
}

// The pool gets the key along with the id, so the closing request must bring the reuse settings
// and credentials the seance was pooled under. The settings are used as the header gives them,
// without asking the service.
void PersistentIBSeanceManager::closeSeance(zorv::IRequestContext* context, const Guid& seanceId) {
    host::IHttpRequest* request = context->getRequest();
    const ReuseSettingsRead read = readReuseSettings(request);
    host::ISeanceReuseSettings* settings = requireSettings(read);
    requirePool().close(makeSeancePoolKey(request, settingsKeyOf(settings), read.serverUserName), seanceId);
}

}  // namespace zorvcore
