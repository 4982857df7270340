// The services a login calls beside the infobase context: the second factor
// of the file infobase's users, the configuration's compatibility value, the
// description of a client by its user agent, cookies and the objects of
// client application instances.
#include <string_view>

#include "PlatformServices.h"
#include "core/Logger.h"
#include "components/FileInfoBaseServices.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "host/Login.h"

namespace host {

namespace {

constexpr const char* kModule = "LoginServices";

// Second-factor statuses: no code given, a code refused, no second factor to check.
constexpr std::uint32_t kNoCodeGiven = 1;
constexpr std::uint32_t kCodeRefused = 2;
constexpr std::uint32_t kNoSecondFactor = 5;

[[noreturn]] void raiseSecondFactor(std::uint32_t status, IInfoBaseContext* context, const char* key,
                                    std::u16string_view fallback) {
    throw makeSecondFactorException(status, context ? context->currentSeanceId() : core::kNullGuid,
                                    platformText(key, fallback));
}

// The file infobase's users with a secret: one-time passwords checked by the
// connection of the context (FileInfoBaseConnection::verifySecondFactor).
class SecondFactorService final : public core::Counted<ISecondFactorService> {
public:
    bool hasSecondFactorAuthentication(IInfoBaseContext* context) override {
        const ComPtr<backend::ISecondFactorSeance> seance = core::query<backend::ISecondFactorSeance>(context);
        return seance && seance->hasSecondFactor();
    }

    // An empty code asks the client for one; a code the connection refuses
    // (wrong, outside the time window, used before) or a code for another
    // user than the record's fails. A seance without a user and without a
    // pending factor (a failed code resets it) continues when the record's
    // password was checked again on this thread: the factor is made pending
    // for it first.
    void performSecondFactor(IInfoBaseContext* context, ContextInfoRecord& userInfo, const WString& code) override {
        const ComPtr<backend::ISecondFactorSeance> seance = seanceOf(context);
        if (seance->pendingSecondFactorUser().empty() && !userInfo.text1.empty() && !seance->hasAuthenticatedUser())
            seance->prepareSecondFactor(userInfo.text1);
        if (code.empty())
            raiseSecondFactor(kNoCodeGiven, context, "IDS_BACKEND_SECOND_FACTOR_REQUIRED",
                              u"A second authentication factor is required");
        const WString pending = seance->pendingSecondFactorUser();
        if ((!userInfo.text1.empty() && pending != userInfo.text1) || !seance->verifySecondFactor(code))
            raiseSecondFactor(kCodeRefused, context, "IDS_BACKEND_SECOND_FACTOR_REFUSED",
                              u"The code of the second authentication factor is not correct");
        userInfo.value32 = 1;
    }

    void resetSecondFactor(IInfoBaseContext* context, ContextInfoRecord&) override {
        if (const ComPtr<backend::ISecondFactorSeance> seance = core::query<backend::ISecondFactorSeance>(context))
            seance->resetSecondFactor();
    }

    void prepareSecondFactor(IInfoBaseContext* context, ContextInfoRecord& userInfo) override {
        if (!seanceOf(context)->prepareSecondFactor(userInfo.text1))
            raiseSecondFactor(kNoSecondFactor, context, "IDS_BACKEND_NO_SECOND_FACTOR",
                              u"No second authentication factor can be checked for the user");
    }

private:
    static ComPtr<backend::ISecondFactorSeance> seanceOf(IInfoBaseContext* context) {
        ComPtr<backend::ISecondFactorSeance> seance = core::query<backend::ISecondFactorSeance>(context);
        if (!seance)
            raiseSecondFactor(kNoSecondFactor, context, "IDS_BACKEND_NO_SECOND_FACTOR",
                              u"No second authentication factor can be checked for the user");
        return seance;
    }
};

// The value of the configuration's compatibility property; a configuration
// that names none has the default value.
class CompatibilityService final : public core::Counted<ICompatibilityService> {
public:
    std::uint32_t getCompatibilityValue(core::IUnknown* configuration) override {
        if (const auto holder = core::query<ICompatibilityHolder>(configuration)) return holder->getCompatibility();
        if (const auto object = core::query<IConfigurationObject>(configuration))
            if (const auto holder = core::query<ICompatibilityHolder>(object->getProperty(kCompatibilityPropertyId).get()))
                return holder->getCompatibility();
        return backend::kDefaultCompatibility;
    }
};

// "browser <name>" for the browsers it knows, else the user agent itself;
// control characters removed, at most kMaxDescription characters.
class UserAgentInfoService final : public core::Counted<IUserAgentInfoService> {
public:
    static constexpr std::size_t kMaxDescription = 200;

    void describeUserAgent(WString& description, const WString& userAgent, std::uint32_t) override {
        // The first product token found names the browser: Edge and Opera
        // also write "Chrome/", and Chrome also writes "Safari/".
        static constexpr std::pair<std::u16string_view, std::u16string_view> kBrowsers[] = {
            {u"Edg/", u"Edge"},       {u"OPR/", u"Opera"},     {u"YaBrowser/", u"Yandex Browser"},
            {u"Firefox/", u"Firefox"}, {u"Chrome/", u"Chrome"}, {u"Safari/", u"Safari"},
        };
        for (const auto& [token, name] : kBrowsers)
            if (userAgent.find(token) != WString::npos) {
                description = u"browser " + WString(name);
                return;
            }
        description.clear();
        for (const char16_t c : userAgent) {
            if (description.size() == kMaxDescription) break;
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) continue;
            description.push_back(c);
        }
        // A surrogate pair cut in two leaves no half behind.
        if (!description.empty() && description.back() >= 0xD800 && description.back() <= 0xDBFF) description.pop_back();
    }

    // A warning record of the process log; the name is the client's, so it is cut and shown as text.
    void logError(std::int32_t severity, int line, const char* file, const Guid& sessionId,
                  const NString& name) override {
        const core::LogProperty properties[] = {
            {u"severity", core::toWString(static_cast<std::int64_t>(severity))},
            {u"session", core::to_string(sessionId)},
            {u"name", WString::fromUtf8(std::string_view(name).substr(0, kMaxDescription))},
        };
        core::RODE_LoggerBase::get("UserAgentInfoService")
            .log(core::LogLevel::Warning, properties, std::size(properties), nullptr, line, file);
    }
};

// RFC 6265: a name is a token, a value cookie-octets.
bool isCookieNameChar(char16_t c) {
    return c > 0x20 && c < 0x7F && std::u16string_view(u"()<>@,;:\\\"/[]?={}").find(c) == std::u16string_view::npos;
}
bool isCookieValueChar(char16_t c) { return c > 0x20 && c < 0x7F && c != '"' && c != ',' && c != ';' && c != '\\'; }
bool isCookiePathChar(char16_t c) { return c >= 0x20 && c < 0x7F && c != ';'; }

template <class Check>
void requireCookieText(const WString& text, Check check, const char* what) {
    for (const char16_t c : text)
        if (!check(c)) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, what);
}

class Cookie final : public core::Counted<ICookie> {
public:
    void setNameValue(const WString& name, const WString& value) override {
        if (name.empty()) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "cookie name not empty");
        requireCookieText(name, isCookieNameChar, "cookie name is a token");
        requireCookieText(value, isCookieValueChar, "cookie value of cookie-octets");
        name_ = name;
        value_ = value;
    }
    void applyDefaults() override { defaults_ = true; }
    void setPath(const WString& path) override {
        requireCookieText(path, isCookiePathChar, "cookie path without ';' and control characters");
        path_ = path;
    }
    // "name=value; Path=/; HttpOnly; SameSite=Lax"
    void getHeaderText(WString& text) override {
        if (name_.empty()) throw core::IllegalStateException(kModule, __LINE__, __FILE__, "cookie has a name");
        text = name_ + u"=" + value_;
        if (!path_.empty()) text += u"; Path=" + path_;
        if (defaults_) text += u"; HttpOnly; SameSite=Lax";
    }

private:
    WString name_, value_, path_;
    bool defaults_ = false;
};

// The object of a client application instance: it keeps the client's id and
// is stored in the seance's data by it.
constexpr const char* kClientObjectKind = "clientObject";

class ClientObject final : public core::Counted<IClientObject, IClientObjectIdentity, core::IStorableValue> {
public:
    explicit ClientObject(const Guid& clientId) : clientId_(clientId) {}
    Guid clientId() override { return clientId_; }
    std::string storageKind() override { return kClientObjectKind; }
    NString serialize() override { return NString(core::to_string(clientId_).toUtf8()); }

private:
    Guid clientId_;
};

class ClientParamsService final : public core::Counted<IClientParamsService> {
public:
    void getClientObject(ComPtr<core::IUnknown>& object, const Guid& clientId) override {
        object = ComPtr<core::IUnknown>(core::makeObject<ClientObject, IClientObject>(clientId).get());
    }
};

}  // namespace

ComPtr<ISecondFactorService> createSecondFactorService() {
    return core::makeObject<SecondFactorService, ISecondFactorService>();
}
ComPtr<ICompatibilityService> createCompatibilityService() {
    return core::makeObject<CompatibilityService, ICompatibilityService>();
}
ComPtr<IUserAgentInfoService> createUserAgentInfoService() {
    return core::makeObject<UserAgentInfoService, IUserAgentInfoService>();
}

core::Result createCookie(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<Cookie>(outer, iid, out);
}
core::Result createClientParamsService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ClientParamsService>(outer, iid, out);
}

void registerClientObjectKind() {
    core::register_value_kind(kClientObjectKind, [](std::string_view data) -> ComPtr<core::IUnknown> {
        Guid id;
        if (!core::from_string(data, id)) return nullptr;
        return ComPtr<core::IUnknown>(core::makeObject<ClientObject, IClientObject>(id).get());
    });
}

}  // namespace host
