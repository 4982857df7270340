// The root command "login" of the thin, web, mobile and analytics clients.
// One call opens a new seance (the client names none) or attaches the seance
// the client names, and carries the login as far as the client's data allow:
// a step of the secured-password exchange, a step of the second factor, or
// the authentication of the user and the client's parameters. It answers the
// seance's session header with the application information of a complete
// login, or with the server's step of the exchange when the client must
// answer again. A failed login closes the seance it worked on (not while a
// second factor waits) and passes the failure on; a seance the request was
// bound to that the login does not continue ends only once the login succeeded.
#pragma once

#include "answers/PathSegmentIterator.h"
#include "host/InfoBase.h"
#include "host/Login.h"
#include "module/SourceUnit.h"
#include "session/LoginData.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class LoginCommand {
public:
    static void acceptRequest_login(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path,
                                    zorv::IRequestContext* context);

private:
    // The steps of a login. Each step does its work and names the step that
    // follows; the phase of the secured-password exchange and the user's
    // second-factor state decide which.
    enum class Step {
        kStartSeance,              // the client names no seance: open one for it
        kAttachSeance,             // attach the seance the client names
        kExchangeSecuredPassword,  // one step of the exchange with the runtime
        kSecondFactor,             // fail, prepare, perform or require the user's second factor
        kAuthenticate,             // authenticate the seance's user (not while the client answers the exchange)
        kApplyClientParameters,    // admit the client application, take its parameters, confirm
        kDone,
    };

    LoginCommand(PontrelInfoBaseServerImpl& server, zorv::IRequestContext* context);

    // The steps from the seance to the client's parameters, with the
    // failure handling of a login around them.
    void runGuarded();
    void runSteps();
    Step doStartSeance();
    Step doAttachSeance();
    Step doExchangeSecuredPassword();
    Step doSecondFactor();
    Step doAuthenticate();
    Step doApplyClientParameters();
    void answer();

    void performSecondFactor(bool prepare, const char16_t* step, SourceLocation where = SourceLocation::current());
    const SeanceDebugSettings* requestedDebugSettings() const;
    void applyClientParameters();

    // Closes the seance the context is bound to after a failed login, unless
    // it is the replaced seance (which lives on); the back end's failures to
    // do so are swallowed (reported where they are not the seance context's own).
    static void dropSeanceAfterLoginError(zorv::IRequestContext* context, const Guid& replaced);
    // After a successful login: ends the seance the request was bound to that
    // the login replaced, and leaves the login's own seance attached.
    void endReplacedSeance();
    // Answers a step of the secured-password exchange: {"cred": credAns}.
    static void writeCredAnswer(zorv::IRequestContext* context, const LoginData& data);
    // Whether the calling thread's infobase context is a mobile client's.
    static bool isMobileClientSession();

    PontrelInfoBaseServerImpl& server_;
    zorv::IRequestContext* context_;
    host::IHttpRequest* request_;
    host::IInfoBaseContext* infoBase_;
    host::ISecondFactorService* secondFactor_ = nullptr;
    LoginData data_;
};

}  // namespace zorvcore
