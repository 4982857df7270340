/*
 * Gathers what a client needs to know after login into one record and writes it as the
 * ApplicationInfo document. writeApplicationInfo fills the record from the infobase context, its
 * rights, configuration and metadata, and from process-wide services; objects it can't do without
 * go through `required`, which throws, while optional ones leave the record's defaults. A web
 * client also gets locale formats and browser texts, the latter read from four shared caches that
 * are each guarded by their own lock. Most of the record is filled before the response document is
 * opened.
 */
#include "servers/root/ApplicationInfoAnswer.h"

#include <array>
#include <cstring>
#include <shared_mutex>

#include "answers/HexDigest.h"
#include "answers/NamespacePaths.h"
#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "core/ConfigFiles.h"
#include "core/Locale.h"
#include "core/Logger.h"
#include "core/Params.h"
#include "core/Version.h"
#include "host/Application.h"
#include "host/ExtensionHeaders.h"
#include "host/Login.h"
#include "host/Services.h"
#include "module/ModuleLog.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"
#include "road/InfoBasePontrelSupport.h"
#include "servers/root/RootCommandSupport.h"

namespace zorvcore {
namespace {

// Mobile clients of a newer serialisation version get the platform version.
const core::Version kMobilePlatformVersionFrom(8, 3, 12, 737);
// Up to this compatibility version weeks start on Monday whatever the locale says.
constexpr std::int32_t kLocaleWeekCompatibility = 80306;

// The client kinds in the order their rights are asked.
struct ClientKindRight {
    std::uint32_t bit;
    Guid rightId;
};
// The order sets the sequence of the rights questions, not the bit values: the thin client comes
// first with 0x02, the thick one second with 0x01.
constexpr ClientKindRight kClientKindRights[] = {
    {kThinClientBit, clientrights::kThinClient},     {kThickClientBit, clientrights::kThickClient},
    {kWebClientBit, clientrights::kWebClient},       {kAnalyticsClientBit, clientrights::kAnalyticsClient},
    {kMobileClientBit, clientrights::kMobileClient}, {kFurtherClientBit, clientrights::kFurtherClient},
    {kOleClientBit, clientrights::kOleClient},
};

// The caches in the order the record takes them, and the browsers of each.
constexpr std::int32_t kCacheKindOrder[] = {1, 0, 2, 3};
// The positions must match the arrays of browserTextFields, because readBrowserTexts pairs name i
// with field i.
const WString kBrowserNames[] = {u"Chrome", u"Firefox", u"MSIE", u"Safari"};
BrowserTextCache g_browserTextCaches[host::kBrowserTextKinds];

// The pointers lead into the caller's record and are good only while it lives. Kind 3 is served by
// the default branch, as is any value outside 0 to 2.
std::array<WString*, 4> browserTextFields(ApplicationInfoRecord& record, std::int32_t kind) {
    switch (kind) {
        case 0: return {&record.chromeTextOfKind0, &record.firefoxTextOfKind0, &record.msieTextOfKind0,
                        &record.safariTextOfKind0};
        case 1: return {&record.chromeTextOfKind1, &record.firefoxTextOfKind1, &record.msieTextOfKind1,
                        &record.safariTextOfKind1};
        case 2: return {&record.chromeTextOfKind2, &record.firefoxTextOfKind2, &record.msieTextOfKind2,
                        &record.safariTextOfKind2};
        default: return {&record.chromeTextOfKind3, &record.firefoxTextOfKind3, &record.msieTextOfKind3,
                         &record.safariTextOfKind3};
    }
}

// Takes the lock itself, so call it without holding that lock. The result describes the moment of
// the check; the lock is free again on return.
bool isEmptyCache(BrowserTextCache& cache) {
    std::shared_lock lock(cache.lock);
    return cache.texts.empty();
}

// The default argument is evaluated at the call, so a failure reports the caller's position and
// not this helper's.
template <class T>
T* required(T* object, const char* expression, SourceLocation where = SourceLocation::current()) {
    if (!object) throwAssertionFailure(expression, where);
    return object;
}
// Takes and returns the owning pointer, so a temporary passed in stays alive in the result. It
// hands `where` on explicitly; otherwise the failure would point to this overload.
template <class T>
core::ComPtr<T> required(core::ComPtr<T> object, const char* expression,
                         SourceLocation where = SourceLocation::current()) {
    required(object.get(), expression, where);
    return object;
}

// The stamp holds the bytes first and the word directly behind them, so it must be at least as
// long as both together. Copying with memcpy avoids any demand on the alignment of the word, which
// is taken in the machine's byte order.
host::StampValue stampValue(const host::VersionStamp& stamp) {
    host::StampValue value;
    std::memcpy(value.bytes.data(), stamp.data(), value.bytes.size());
    std::memcpy(&value.word, stamp.data() + value.bytes.size(), sizeof value.word);
    return value;
}

// The metadata service of the thread's current infobase context; the
// request's context when the runtime environment reports none.
core::ComPtr<host::IMetadataService> currentMetadataService(host::IInfoBaseContext* requestContext) {
    auto* environment = core::queryService<host::IRuntimeEnvironment>();
    core::ComPtr<host::IInfoBaseContext> current = environment ? environment->getCurrentInfoBaseContext() : nullptr;
    // `current` keeps its context alive until the call is done, so the raw pointer chosen here is
    // enough. The request's context must not be null when it is the one used.
    return (current ? current.get() : requestContext)->getMetadataService();
}

// The user the "_user_" cookie names: the first one in the Cookie headers.
WString cookieUserName(host::IHttpRequest* request) {
    auto* parser = core::queryService<host::ICookieParser>();
    if (!parser) return {};
    for (const core::NString& header : request->getCookieHeaders(host::kHeaderCookie)) {
        // A fresh list for each header, so pairs of an earlier header are not searched again.
        std::vector<std::pair<WString, WString>> cookies;
        parser->parse(header, cookies);
        for (const auto& [name, value] : cookies)
            if (name == u"_user_") return value;
    }
    // Empty stands for no parser and no such cookie alike; writeApplicationInfo then skips the
    // comparison of users.
    return {};
}

// A connect string that names no server is a file infobase's; without one,
// the process says.
bool isFileMode(host::IHttpRequest* request) {
    WString connectString;
    // When the header is present it decides alone: a connect string with Srvr="host" gives false,
    // one with only File="path" gives true.
    if (request->getHeader(host::headers::kConnectString, connectString))
        return core::ParamsWString(connectString).value(u"Srvr").empty();
    auto* properties = core::queryService<core::IApplicationProperties>();
    const core::ComPtr<core::IValue> value = properties ? properties->getProperty(u"PropIsIBFileMode") : nullptr;
    // Without the service or the property the answer is file mode.
    if (!value) return true;
    // Either form of the property counts: a number other than the default Numeric, or the text
    // "true" in any letter case.
    return !(value->getNumber() == core::Numeric()) || value->getTextValue().equalsNoCase(u"true");
}

// The platform's answers of the process and the thread's locale.
host::ILocaleFormatService& localeFormats() {
    return *required(core::queryService<host::ILocaleFormatService>(), "localeFormatService != nullptr");
}

// The browser texts of the web client: the resolver fills the caches when all
// four are still empty, then every non-empty one is read.
void readBrowserTexts(ApplicationInfoRecord& record) {
    if (auto* resolver = core::queryService<host::IAddInResolver>()) {
        bool allEmpty = true;
        // The && stops asking, and locking, as soon as one cache has texts. A single filled cache
        // therefore keeps the resolver from being called for the other three.
        for (BrowserTextCache& cache : g_browserTextCaches) allEmpty = allEmpty && isEmptyCache(cache);
        if (allEmpty)
            for (std::int32_t kind : kCacheKindOrder) resolver->fillBrowserTexts(kind, g_browserTextCaches[kind]);
    }
    // Runs without a resolver too, since the caches may have been filled earlier.
    for (std::int32_t kind : kCacheKindOrder) {
        BrowserTextCache& cache = g_browserTextCaches[kind];
        // An empty cache leaves the four fields of its kind at the record's defaults.
        if (isEmptyCache(cache)) continue;
        const std::array<WString*, 4> fields = browserTextFields(record, kind);
        // A browser missing from a filled cache gets an empty text.
        for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = lookupCachedString(cache, kBrowserNames[i]);
    }
}

}  // namespace

// Rejects a kind outside the array, such as -1, before it is used as an index. The reference stays
// usable after the call because the array is static.
BrowserTextCache& browserTextCache(std::int32_t kind) {
    if (kind < 0 || kind >= host::kBrowserTextKinds)
        throwIllegalArgument("kind >= 0 && kind < 4");
    return g_browserTextCaches[kind];
}

// The text is copied into the result before the shared lock is released, so the caller holds
// nothing that a later fill could change.
WString lookupCachedString(BrowserTextCache& cache, const WString& key) {
    std::shared_lock lock(cache.lock);
    const auto found = cache.texts.find(key);
    return found == cache.texts.end() ? WString() : found->second;
}

void logUserReplaced(const WString& firstUserName, const WString& secondUserName) {
    const core::LogProperty properties[] = {
        {core::kRODE_LoggerFuncProp, u"acceptRequest_login"},
        {u"FirstUserName", firstUserName},
        {u"SecondUserName", secondUserName},
        {u"Msg", u"OpenID: User replaced"},
    };
    logProperties(loginLogger(), core::LogLevel::Debug, properties, std::size(properties));
}

void writeApplicationInfo(zorv::IRequestContext* context, const LoginData& data) {
    host::IHttpRequest* request = context->getRequest();
    host::IHttpResponse* response = context->getResponse();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // Cookies travel in the response headers, so they are set before the document with the body is
    // opened.
    infoBaseService().setRefreshCookies(infoBase, response);

    ApplicationInfoRecord record;
    record.credAns = data.credAns;
    record.authMessage = data.authMessage;
    record.infoBaseId = infoBase->getInfoBaseId();
    record.infoBaseName = infoBase->getInfoBaseName();
    record.localeInfo = infoBase->getLocaleInfo();

    const auto rights = required(infoBase->getAccessRights(), "accessRights != nullptr");
    const auto manager = required(infoBase->getConfigurationManager(), "configurationManager != nullptr");
    {
        ContextInfoRecord info;
        infoBase->getContextInfo(info);
        // Without this general right the flags below keep the record's defaults.
        if (rights->generalRightsCheck(0, core::kNullGuid, 0) == 1) {
            record.appFlagA = manager->getFlagA();
            if (!data.mobileClient) record.appFlagB = manager->getFlagB();
            auto* serviceA = core::queryService<host::IApplicationInfoServiceA>();
            // A positive answer of this optional service overrules the configuration manager's
            // flag A.
            if (serviceA && serviceA->query()) record.appFlagA = false;
            // Unlike the service before it, this one is mandatory once the right is granted: its
            // absence throws.
            auto* serviceC = required(core::queryService<host::IApplicationInfoServiceC>(), "applicationInfoServiceC != nullptr");
            const auto flags = required(serviceC->getFlagsObject(), "applicationInfoFlags != nullptr");
            // Both flags are stored inverted: a true getFlag1 gives a false serviceFlagC1.
            record.serviceFlagC1 = !flags->getFlag1();
            record.serviceFlagC2 = !flags->getFlag2();
        }

        const WString cookieUser = cookieUserName(request);
        // A different user in the cookie is only logged and the answer goes on with the session's
        // own user. The debug check keeps the log record from being built for nothing.
        if (!cookieUser.empty() && cookieUser != info.text1 && loginLogger().isDebugEnabled())
            logUserReplaced(cookieUser, info.text1);

        record.userId = info.id1;
        // The casts keep the low 32 bits: 0x100000005 becomes 5.
        record.contextCode1 = static_cast<std::int32_t>(info.value64);
        record.contextCode2 = static_cast<std::int32_t>(info.value64b);
        // One pair with a name is enough to clear noNamedEntries; an empty list, or one with only
        // empty names, leaves the default.
        for (const auto& [name, value] : info.pairs)
            if (!name.empty()) {
                record.noNamedEntries = false;
                break;
            }
        record.contextFlag = info.flag2 != 0;
    }

    const core::ComPtr<host::IConfigurationObject> configuration = infoBase->getConfigurationObject();
    record.languageSelector = required(core::createObject<host::ILanguageSelector>(host::ILanguageSelector::clsid),
                                       "languageSelector != nullptr");
    // Configuration and language setting are both handed over here, before getLanguage is asked
    // for the title's language further down.
    record.languageSelector->setConfiguration(configuration.get());
    {
        WString languageSetting;
        infoBase->getLanguageSetting(languageSetting);
        required(core::query<host::ILanguageSelectorSetting>(record.languageSelector.get()), "languageSelectorSetting != nullptr")
            ->setLanguageSetting(languageSetting);
    }

    // This value comes from the thread's current infobase context, which can differ from the
    // request's; the configuration description below is taken from the request's own.
    record.metadataValue =
        required(currentMetadataService(infoBase), "currentMetadataService != nullptr")->getValue();
    if (const auto stamps = core::query<host::IVersionStampSource>(manager.get()))
        record.infoBaseVersionStamp = stampValue(stamps->getVersionStamp(emptyAddress().toString()));

    {
        // The block ends the hold on the call target as soon as the digest is computed.
        core::ComPtr<core::IUnknown> target;
        context->getCallTarget(target);
        host::Digest16 digest{};
        required(core::query<host::IApplicationInfo>(target.get()), "callTarget != nullptr")
            ->computeMCDigest(digest, data.getMCDigest);
        record.mcDigest = hexDigest(digest);
    }
    record.seanceId = infoBase->currentSeanceId();
    record.seanceNumber = static_cast<std::int32_t>(infoBase->getSeanceNumber());

    const auto metadata = required(infoBase->getMetadataService(), "metadataService != nullptr");
    const auto description = required(metadata->getConfigurationDescription(configuration.get()), "configurationDescription != nullptr");
    record.configurationMode = description->getMode();

    // The configuration may be null here; the rights are then asked with a null subject.
    const core::ComPtr<core::IUnknown> subject = configuration ? configuration->getRightsSubject() : nullptr;
    // Each granted right adds its bit, so a user with only the thin and web client rights ends
    // with 0x02 | 0x04 = 0x06.
    for (const ClientKindRight& kind : kClientKindRights)
        if (rights->hasRight(subject.get(), kind.rightId, false, core::kNullGuid, 0)) record.allowedClientKinds |= kind.bit;

    // The title keeps its default when no language is selected or the description's title offers
    // no local texts.
    if (const WString language = record.languageSelector->getLanguage(); !language.empty())
        if (const auto title = core::query<host::ILocalText>(description->getTitle().get()))
            record.applicationTitle = title->getLocalText().get(language);

    if (const auto part = core::query<host::IObjectLookup>(description->getPart().get()))
        record.hasConfigurationPart = static_cast<bool>(part->lookup());
    // Must come before the week's first day is chosen below, which depends on
    // compatibilityVersion.
    if (auto* properties = core::queryService<host::IConfigurationProperties>()) {
        record.configurationVersionCode = properties->getVersionCode();
        record.compatibilityVersion = properties->getCompatibilityVersion();
    }
    record.configurationValueA = description->getValueA();
    record.configurationValueB = description->getValueB();

    const auto serializers = callSerializers(context);
    const auto root = required(serializers->getRootSerializer(), "rootSerializer != nullptr");
    ResponseDocument document(context);
    document.begin(serializers.get(), namespaces::kCore, u"ApplicationInfo");

    const bool webClient = infoBase->getApplicationName().equalsNoCase(u"WebClient");
    host::ILocaleFormatService& locales = localeFormats();
    const core::Locale processLocale = locales.getProcessLocale();
    core::WeekInfo week = locales.getWeekInfo(processLocale);
    // Compatibility 80306 still gives 1, Monday; 80307 takes the first day from the infobase's
    // locale.
    week.firstDayOfWeek = record.compatibilityVersion <= kLocaleWeekCompatibility ? 1 : record.localeInfo.firstDayOfWeek;
    // The values are matched to the fields by position. The six empty ones at the end are the
    // locale texts, filled below for a web client only.
    LocaleFormats formats{locales.getBoolFormat(), locales.getNumericFormat(), locales.getDateFormat(), week, {}, {}, {},
                          {}, {}, {}};
    if (webClient) {
        const core::Locale resourceLocale = core::Thread::resourceLocale();
        formats.localeCode = record.localeInfo.localeCode;
        formats.localeDisplayName = locales.getDisplayName(processLocale, resourceLocale);
        // The formats carry a locale of their own, named separately from the process locale; both
        // display names are asked for with the thread's resource locale.
        formats.formatLocaleDisplayName = locales.getDisplayName(formats.numericFormat.locale, resourceLocale);
        formats.formatLocaleName = formats.numericFormat.locale.name();
        formats.formatLocaleName2 = formats.formatLocaleName;
        formats.resourceLocaleName = resourceLocale.name();
        readBrowserTexts(record);
    }

    if (auto* display = core::queryService<host::IDisplayParamsService>()) {
        std::int32_t first = 0, second = 0;
        // Both values are taken over together, or neither when the service returns false.
        if (display->getDisplayValues(first, second)) {
            record.displayValue1 = first;
            record.displayValue2 = second;
        }
    }
    if (data.mobileClient) {
        core::Version version;
        document.serialization()->getVersion(version, true);
        if (version > kMobilePlatformVersionFrom) record.platformVersion = getPlatformVersionString();
    }
    record.beginningOfCentury = locales.getBeginningOfCentury();
    record.fileMode = isFileMode(request);

    // A null pointer tells the serializer that there are no locale formats, so the ones gathered
    // above reach web clients alone.
    root->writeApplicationInfoRecord(document.factory(), document.writer(), document.serialization(), record,
                                     webClient ? &formats : nullptr);
    document.end(serializers.get());
}

}  // namespace zorvcore
