// What a login request says, read once before the login opens or attaches
// a seance: the client, its credentials, the seance to continue, its second
// factor and debug request; the record's text for the log.
#pragma once
#include <cstdint>

#include "core/Guid.h"
#include "core/Logger.h"
#include "core/Strings.h"
#include "debug/SeanceDebugSettings.h"
#include "host/InfoBase.h"
#include "zorv/Request.h"

namespace zorvcore {

using core::Guid;
using core::WString;

// The phase of the secured-password exchange, as the runtime sets it after
// each step of the exchange.
enum class SecuredPasswordPhase : std::uint32_t {
    kNone = 0,  // no exchange took place
    // The server's answer goes back to the client, which answers again: the
    // login is not finished (no authentication, no client parameters).
    kAnswerClient = 1,
    kUserEstablished = 2,  // the exchange has established the user
    // The same; and a user not authenticated yet must pass a valid second factor.
    kUserEstablishedSecondFactor = 3,
};

struct LoginData {
    WString encoding;
    WString user;
    WString pwd;
    WString credReq;
    WString credAns;
    SecuredPasswordPhase secPswdPhase = SecuredPasswordPhase::kNone;
    WString version;
    WString auth2FCode;
    bool ansMode = false;
    std::uint64_t number = 0;
    std::uint32_t clntCompID = 0;
    Guid startedSeanceID;
    Guid openIDStartedSeanceID;
    Guid secFactorStartedSeance;
    bool getMCDigest = false;
    WString clientIPAddress;
    WString downloadURL;
    WString userAgent;
    bool mobileClient = false;
    bool oldAuthFormat = false;
    bool prvlg = false;
    Guid sessionId;
    // The seance the request is bound to that the login does not continue:
    // it ends once the login succeeded, and lives on after a failed one.
    Guid replacedSeance;
    bool startedNewSeance = false;
    SeanceDebugSettings seanceDbgSettings;
    bool bSeanceDebugSettingsBuilded = false;
    host::ContextInfoRecord userInfo;
    bool correctCredentials = false;
    bool someoneAuthenticated = false;
    WString authMessage;
    bool wasSSPIRequire = false;
    WString oidcMode;
    WString dataZone;
    WString safeSesn;
    bool trmes = false;

    // The record for the log: secrets show as "***", never their values.
    WString dump() const;
};

// The logger of the login's records.
core::RODE_LoggerBase& loginLogger();

// Fills the record from the request: the client and its version, the
// credentials of the query, the headers or the body, the seance to
// continue, the debug request, and whether the credentials are a user's.
// PontrelException 409 (reported) for a client version the platform does
// not serve; SecondFactorAuthException 18 for a malformed "Data2FA". A
// seance the context is bound to that the login does not continue becomes
// the record's replaced seance.
void getLoginData(zorv::IRequestContext* context, LoginData& data);

}  // namespace zorvcore
