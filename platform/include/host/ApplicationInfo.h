// What the application information of a login gathers beside the infobase
// context, and the two records the root serializer writes of it: the locale
// formats of the platform library, the language selector, the
// application-information services, the configuration's properties, the
// cookie parser and the browser texts of the add-in resolver.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Component.h"
#include "core/Locale.h"
#include "core/Strings.h"
#include "host/InfoBase.h"

namespace core {

// The week of a locale: its first day (1 Monday ... 7 Sunday) and the days
// of the first week of a year that must fall into that year.
struct WeekInfo {
    std::int32_t firstDayOfWeek = 1;
    std::int32_t minimalDaysInFirstWeek = 1;
};

// A text in several languages by language code (codes compare without regard to case).
class LocalWString {
public:
    LocalWString() = default;
    LocalWString(std::initializer_list<std::pair<const WString, WString>> texts) : texts_(texts) {}
    void set(const WString& language, const WString& text) { texts_[language] = text; }
    // The text of the language; empty when it has none.
    WString get(std::u16string_view language) const {
        const auto found = texts_.find(language);
        return found == texts_.end() ? WString() : found->second;
    }
    bool empty() const { return texts_.empty(); }
    const std::map<WString, WString, NoCaseLess>& texts() const { return texts_; }

private:
    std::map<WString, WString, NoCaseLess> texts_;
};

}  // namespace core

namespace host {

// An object holding a multi-language text (the title of a configuration description).
struct ILocalText : core::IUnknown {
    static constexpr Guid iid = core::guid("548730B1-1EF0-404A-B1D1-7ACE1606F045");
    virtual core::LocalWString getLocalText() = 0;
};

// An object that finds another (the part of a configuration description).
struct IObjectLookup : core::IUnknown {
    static constexpr Guid iid = core::guid("9F418C05-0316-4099-B48B-56346D95C809");
    // The object found; null when there is none.
    virtual ComPtr<core::IUnknown> lookup() = 0;
};

// Chooses the language of a seance's application texts. A new object for
// each use (made by class id); it also answers ILanguageSelectorSetting.
struct ILanguageSelector : core::IUnknown {
    static constexpr Guid iid = core::guid("30FA7B50-4087-443F-8A61-75E81160E612");
    static constexpr Guid clsid = core::guid("C535D118-1BC0-486B-81C1-B1C3FD8D94FE");
    // The configuration whose languages the choice is among.
    virtual void setConfiguration(IConfigurationObject* configuration) = 0;
    // The language code chosen; empty when there is none to choose.
    virtual WString getLanguage() = 0;
};
// The second facet of the language selector: the seance's language setting.
struct ILanguageSelectorSetting : core::IUnknown {
    static constexpr Guid iid = core::guid("D7F1C1A0-3D92-42CA-A243-B6A40563906D");
    virtual void setLanguageSetting(const WString& language) = 0;
};

// Application-information service A (a process service; may be absent).
struct IApplicationInfoServiceA : core::IUnknown {
    static constexpr Guid iid = core::guid("32349FC9-5941-4EA2-B1BF-0646493F6C2D");
    // True turns the application's flag A off in the answer.
    virtual bool query() = 0;
};

// The two flags of application-information service C.
struct IApplicationInfoFlags : core::IUnknown {
    static constexpr Guid iid = core::guid("9BFC5A28-E178-46ED-B662-E623E7185E70");
    virtual bool getFlag1() = 0;
    virtual bool getFlag2() = 0;
};
// Application-information service C (a process service).
struct IApplicationInfoServiceC : core::IUnknown {
    static constexpr Guid iid = core::guid("C642CC8F-C747-4689-8F17-5424D02FDE45");
    static constexpr Guid clsid = core::guid("A5E7C72B-1D9F-401F-BA9B-3AF379587534");
    // The flags object; null when the service has none.
    virtual ComPtr<IApplicationInfoFlags> getFlagsObject() = 0;
};

// Properties of the configuration of the calling thread's infobase (a
// process service; absent when the platform knows none). Version codes are
// major * 10000 + minor * 100 + release (80319 is 8.3.19).
struct IConfigurationProperties : core::IUnknown {
    static constexpr Guid iid = core::guid("E64A23E4-FC3C-413E-852A-89C103D2AF27");
    virtual std::int32_t getVersionCode() = 0;
    virtual std::int32_t getCompatibilityVersion() = 0;
    // The interface variant code (8, 16 and 32 are the Lumo variants); 0 when none is set.
    virtual std::int32_t getInterfaceVariant() { return 0; }
    // The operating system the configuration's properties name (0 when none).
    virtual std::int32_t getOperatingSystem() { return 0; }
    // The configuration of a new connection: a fresh object of class
    // kConfigurationPropertiesObjectClsid and the connection's properties
    // source (host/LocalInfoBase.h). A service that reads its properties
    // elsewhere ignores them.
    virtual void setConfiguration(core::IUnknown* object, core::IUnknown* source) { (void)object, (void)source; }

    // The configuration's style (null when it has none); `flag` is kept for the platform's callers.
    virtual void getStyle(ComPtr<core::IUnknown>& style, bool flag) {
        (void)flag;
        style.reset();
    }
    // A colour text ("#RRGGBB" or a style colour's name) as 0x00BBGGRR;
    // false when the text is no colour.
    virtual bool parseColor(const WString& text, std::int32_t option1, std::uint32_t& colour, std::int32_t option2) {
        (void)text, (void)option1, (void)colour, (void)option2;
        return false;
    }
};

// The locale state of the platform library: the formats of the calling
// thread (those of its resource locale), the process locale, week
// descriptions and display names (a process service).
struct ILocaleFormatService : core::IUnknown {
    static constexpr Guid iid = core::guid("B96C2351-BC59-4CBF-A6D7-6B30079EAEA4");
    static constexpr Guid clsid = core::guid("1ACE98A1-90D2-43C1-894D-920BF119E200");
    virtual core::BoolFormat getBoolFormat() = 0;
    virtual core::NumericFormat getNumericFormat() = 0;
    virtual core::DateFormat getDateFormat() = 0;
    // The first year of the century that two-digit years fall into (1950: "49" is 2049, "50" is 1950).
    virtual std::int32_t getBeginningOfCentury() = 0;
    virtual core::Locale getProcessLocale() = 0;
    virtual core::WeekInfo getWeekInfo(const core::Locale& locale) = 0;
    // The name of a locale for the users of another locale ("German (Switzerland)" in "en").
    virtual WString getDisplayName(const core::Locale& locale, const core::Locale& in) = 0;
};

// Reads the cookies of a Cookie header (a process service).
struct ICookieParser : core::IUnknown {
    static constexpr Guid iid = core::guid("77514D70-3256-418B-8B98-41ADBE5A31DC");
    static constexpr Guid clsid = core::guid("1A486E43-F40D-455B-ADDB-5C5F2367A605");
    // The cookies in their order: names and values as the client sent them
    // (UTF-8), a quoted value without its quotes. Malformed pairs are left out.
    virtual void parse(const NString& header, std::vector<std::pair<WString, WString>>& cookies) = 0;
};

// The hash of the browser texts: h = h * 5 + c over the UTF-16 code units, in
// unsigned 32-bit arithmetic.
struct BrowserTextHash {
    std::size_t operator()(std::u16string_view text) const noexcept {
        std::uint32_t h = 0;
        for (const char16_t c : text) h = h * 5 + c;
        return h;
    }
};

// Texts by browser name ("Chrome", "Firefox", "MSIE", "Safari") of one kind,
// filled by the add-in resolver and read by the application information of
// web-client logins. Readers hold `lock` shared, the resolver exclusively.
struct BrowserTextCache {
    BrowserTextCache() : texts(8) { texts.max_load_factor(1.0f); }
    BrowserTextCache(const BrowserTextCache&) = delete;
    BrowserTextCache& operator=(const BrowserTextCache&) = delete;

    std::shared_mutex lock;
    std::unordered_map<WString, WString, BrowserTextHash> texts;
};
// The kinds of browser texts, 0 to 3.
inline constexpr std::int32_t kBrowserTextKinds = 4;

// The application information of a logged-in seance, as the root serializer
// receives it. Version codes as in IConfigurationProperties.
struct ApplicationInfoRecord {
    Guid infoBaseId;
    WString infoBaseName;
    Guid userId;
    core::QelLocaleInfo localeInfo;
    ComPtr<ILanguageSelector> languageSelector;
    StampValue infoBaseVersionStamp;
    StampValue metadataValue;
    WString mcDigest;  // 32 hexadecimal digits
    std::int32_t contextCode2 = 0;
    Guid seanceId;
    std::int32_t seanceNumber = 0;
    bool appFlagA = false;
    bool serviceFlagC1 = false;
    bool appFlagB = false;
    std::int32_t configurationMode = 2;
    std::int32_t contextCode1 = 2;
    bool noNamedEntries = true;
    bool unsetFlag1 = false;
    bool unsetFlag2 = false;
    WString applicationTitle;
    bool hasConfigurationPart = false;
    std::int32_t configurationVersionCode = 80319;
    std::int32_t compatibilityVersion = 80319;
    std::int32_t configurationValueA = 0;
    std::uint32_t allowedClientKinds = 0;  // bits of the client kinds the user may use
    std::int32_t configurationValueB = 0;
    bool serviceFlagC2 = false;
    bool contextFlag = true;
    std::int32_t displayValue1 = 0;
    std::int32_t displayValue2 = 0;
    WString platformVersion;
    WString chromeTextOfKind1, firefoxTextOfKind1, msieTextOfKind1, safariTextOfKind1;
    WString chromeTextOfKind0, firefoxTextOfKind0, msieTextOfKind0, safariTextOfKind0;
    WString chromeTextOfKind2, firefoxTextOfKind2, msieTextOfKind2, safariTextOfKind2;
    WString chromeTextOfKind3, firefoxTextOfKind3, msieTextOfKind3, safariTextOfKind3;
    std::int32_t beginningOfCentury = 0;
    WString authMessage;
    bool fileMode = true;
    WString credAns;
};

// The formats a web client works with.
struct LocaleFormats {
    core::BoolFormat boolFormat;
    core::NumericFormat numericFormat;
    core::DateFormat dateFormat;
    core::WeekInfo weekInfo;
    WString localeCode;
    WString localeDisplayName;
    WString formatLocaleDisplayName;
    WString formatLocaleName;
    WString formatLocaleName2;
    WString resourceLocaleName;
};

}  // namespace host
