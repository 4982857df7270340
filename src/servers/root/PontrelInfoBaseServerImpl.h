// The root resource of the client protocol, /qorib: the command is the first
// path segment below it, compared exactly.
#pragma once
#include <mutex>

#include <array>
#include <vector>

#include "module/ComponentGlue.h"
#include "debug/SeanceDebugSettings.h"
#include "host/Application.h"
#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"
#include "answers/ResponsePreparation.h"

namespace zorvcore {

inline constexpr Guid CLSID_PontrelInfoBaseServerImpl = core::guid("1EA7822A-7478-44E2-A3B5-F3A33134D141");

class PontrelInfoBaseServerImpl : public UncountedObject<zorv::IPontrelServer> {
public:
    void handleRequest(zorv::IRequestContext* context) override { processRequest(context); }

    // The TCP debug server of the last session started with debugging;
    // session starts on several threads replace it under the lock.
    void replaceDebugComponents(core::ComPtr<core::IUnknown> debugComponents);

private:
    void processRequest(zorv::IRequestContext* context);
    void about(PathSegmentIterator& path, zorv::IRequestContext* context);
    void addin(PathSegmentIterator& path, zorv::IRequestContext* context);
    void agent(PathSegmentIterator& path, zorv::IRequestContext* context);
    void types(PathSegmentIterator& path, zorv::IRequestContext* context);
    void typeViews(PathSegmentIterator& path, zorv::IRequestContext* context);
    void sysenums(PathSegmentIterator& path, zorv::IRequestContext* context);
    void syspics(PathSegmentIterator& path, zorv::IRequestContext* context);
    void getURLPictureManifest(PathSegmentIterator& path, zorv::IRequestContext* context);
    void ping(PathSegmentIterator& path, zorv::IRequestContext* context);
    // The desktop commands (PontrelInfoBaseServerDesktop.cpp).
    void desktop(PathSegmentIterator& path, zorv::IRequestContext* context);
    void messages(PathSegmentIterator& path, zorv::IRequestContext* context);
    void refresh(PathSegmentIterator& path, zorv::IRequestContext* context);
    void sdc(PathSegmentIterator& path, zorv::IRequestContext* context);
    void start(PathSegmentIterator& path, zorv::IRequestContext* context);
    void acceptRequest_login(PathSegmentIterator& path, zorv::IRequestContext* context);
    void dropSeanceAfterLoginError(zorv::IRequestContext* context);
    void applyClientParameters(zorv::IRequestContext* context, struct LoginData& data);
    void users(PathSegmentIterator& path, zorv::IRequestContext* context);
    void clearpool(PathSegmentIterator& path, zorv::IRequestContext* context);
    void logout(PathSegmentIterator& path, zorv::IRequestContext* context);

    std::mutex debugComponentsMutex_;
    core::ComPtr<core::IUnknown> debugComponents_;
};

// Root commands test, in this order, a further path segment (404), the
// method (405) and then the session (403).
void requireNoFurtherSegment(PathSegmentIterator& path, zorv::IRequestContext* context);
void requireMethod(zorv::IRequestContext* context, std::initializer_list<std::uint32_t> methods);
void requireSession(zorv::IRequestContext* context);

using SeanceRequest = host::SeanceRequest;
using WStringPair = host::WStringPair;
using SeanceIdentity = host::SeanceIdentity;

// The client's network address: the whole X-Forwarded-For value when the
// front passed one, else the peer of the current connection (an IPv6 host
// without brackets and zone); empty when the platform knows no peer.
WString getClientAddress(host::IHttpRequest* request);
// The client number of a new seance: a web client (one of the names, any
// letter case) without a number of its own gets a fresh one.
std::uint64_t applyClientNumberRule(std::uint64_t number, const WString& applicationName,
                                    std::initializer_list<std::u16string_view> webClientNames);
// Opens the new seance of a login on the context with the prepared client record.
void startLoginSeance(host::IInfoBaseContext* context, host::IHttpRequest* request, const SeanceRequest& prepared,
                      const SeanceDebugSettings* debugSettings);
// Admits the seance's client application by the user's rights and the
// configuration's compatibility; PontrelException 412 otherwise.
void checkClientAdmission(host::IInfoBaseContext* context);
// The download addresses of the client distributions for a client version.
WString getDistributiveLocations(host::IHttpRequest* request, const WString& clientVersion);
// The next non-empty run between '&' separators of the cursor's text.
bool nextQuerySegment(std::u16string_view& cursor, std::u16string_view& segment);

// The fields of a posted login form.
struct LoginFormFields {
    WString user;
    WString password;
    WString connectionSpeed;  // "low", "normal" or empty
    WString launchParameter;
    WString systemLanguage;
    WString localeCode;
    WString zone;
    bool trmes = false;
};
// The fields of the form line (the first line of the body, UTF-8).
LoginFormFields parseLoginForm(std::string_view line);

// What a login request says: the client, its credentials, the seance to
// continue, its second-factor state and debug request.
struct LoginData {
    WString encoding;
    WString user;
    WString pwd;
    WString credReq;
    WString credAns;
    std::uint32_t secPswdPhase = 0;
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

// The password that asks for operating-system authentication.
inline constexpr std::u16string_view kOsAuthenticationMarker = u"#LKTNHOG#";

// Fills the record from the request; PontrelException 409 for a client
// version the platform does not serve.
void getLoginData(zorv::IRequestContext* context, LoginData& data);
// User and password from a "cred" value: Base64 of the UTF-8 text
// "user<separator>password", the separator ':' for clients of the old
// format and U+0008 for the others; false (both untouched) otherwise.
bool parseCredParameter(const WString& cred, bool oldAuthFormat, WString& user, WString& password);
// The "cred" member of the request's JSON body; empty when there is none.
WString readCredFromBody(host::IHttpRequest* request);
// Appends "key:" to a dump, with "," before every key but the first.
void appendDumpKey(bool& first, WString& text, std::u16string_view key);
// Answers a step of the secured-password exchange: {"cred": credAns}.
void writeCredAnswer(zorv::IRequestContext* context, const LoginData& data);
// The application information of the logged-in session as the body.
void writeApplicationInfo(zorv::IRequestContext* context, const LoginData& data);
// Whether the calling thread's infobase context is a mobile client's.
bool isMobileClientSession();

// The platform code of the agent distribution for a client's "os" value
// (compared without regard to case); false for an unknown system.
bool agentPlatformCode(const WString& os, std::int32_t& code);
// The text of the connection's traffic-compression level; false leaves the
// runtime's text as it is.
bool trafficCompressionText(std::int32_t level, WString& text);
// An entity tag of a 16-byte digest: 32 hexadecimal digits, high nibble first.
WString digestEntityTag(const std::array<std::uint8_t, 16>& digest);
// The standard pictures of the platform, in the order the clients expect them.
const std::vector<core::QelPicture>& standardPictures();

}  // namespace zorvcore
