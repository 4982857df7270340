// The seance of a published-service request: a new one for the request, one
// kept for the client, one from the platform's pool, or as the service
// chooses. A base part of the resource servers of published services: the
// server calls startRequestSeance before its engine runs and
// finishRequestSeance (or the no-throw variant on its error paths) before it
// answers.
#pragma once
#include "core/Component.h"
#include "core/Strings.h"
#include "host/Http.h"
#include "host/SeancePool.h"
#include "zorv/Request.h"

namespace zorvcore {

using core::Guid;
using core::WString;
using host::SeancePoolKey;
using host::SeanceReuseSettings;

class PersistentIBSeanceManager {
public:
    // The owner's reuse settings for the request: it may overwrite the
    // record (which holds the defaults of a service that chooses itself);
    // true asks startRequestSeance to take it.
    virtual bool getSeanceReuseSettings(zorv::IRequestContext* context, SeanceReuseSettings& settings) = 0;

    // Attaches the request's infobase context to the seance its reuse mode
    // chooses. A seance it opens is authenticated, or closed again with
    // status 203 on the response when the authentication needs an exchange
    // with the operating system. Raises PontrelException 400 or 406 for the
    // client, passes on the host's failures, and leaves no seance it opened
    // open when it fails. `poolText` is handed to the pool in mode 2.
    void startRequestSeance(zorv::IRequestContext* context, const WString& applicationName, WString& poolText);
    // Ends the request's use of its seance as the reuse mode says.
    void finishRequestSeance(zorv::IRequestContext* context);
    // finishRequestSeance; a platform failure is reported and swallowed, so
    // that it does not replace the failure an error path is answering.
    void finishRequestSeanceNoThrow(zorv::IRequestContext* context);
    // Asks the pool to close a seance of the request's key for good.
    void closeSeance(zorv::IRequestContext* context, const Guid& seanceId);

protected:
    PersistentIBSeanceManager() = default;
    PersistentIBSeanceManager(const PersistentIBSeanceManager&) = default;
    PersistentIBSeanceManager& operator=(const PersistentIBSeanceManager&) = default;
    virtual ~PersistentIBSeanceManager() = default;

private:
    void startSeanceWithoutReuse(zorv::IRequestContext* context, const WString& applicationName);
    void startClientKeptSeance(zorv::IRequestContext* context, const WString& applicationName,
                               host::ISeanceReuseSettings* settings);
    std::uint32_t startPooledSeance(zorv::IRequestContext* context, const WString& applicationName, std::uint8_t flag,
                                    const WString& serverUserName, WString& poolText,
                                    host::ISeanceReuseSettings* settings);
    void startServiceDefinedSeance(zorv::IRequestContext* context, const WString& applicationName,
                                   const WString& serverUserName, host::ISeanceReuseSettings* settings);
    // The owner's second answer, stored in the settings object whatever it answers.
    void storeOwnerSettings(zorv::IRequestContext* context, host::ISeanceReuseSettings* settings);
};

// The pool key of a request. Its user is the server user name when given,
// else the analytics session of the credentials, else their user name; its
// password field is a SHA-256 digest of all the credentials.
SeancePoolKey makeSeancePoolKey(host::IHttpRequest* request, const WString& settingsKey, const WString& serverUserName);

}  // namespace zorvcore
