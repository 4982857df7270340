// The platform services that the application information of a login asks
// beside the infobase: the language selector, application-information
// service C, the locale formats of the platform library and the cookie
// parser. Application-information service A, the display values, the
// configuration's properties and the add-in resolver's browser texts are
// not part of this platform: nothing stands in for them.
#include <string_view>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/ApplicationInfo.h"

namespace host {

namespace {

// What the platform library knows of the locales of a language.
struct LanguageData {
    std::u16string_view language;
    std::u16string_view falseText, trueText;
    std::u16string_view decimalSeparator, groupSeparator;
    std::u16string_view datePattern, timePattern;
    core::WeekInfo week;
    std::u16string_view englishName, russianName;
};
constexpr LanguageData kLanguages[] = {
    {u"en", u"No", u"Yes", u".", u",", u"MM/dd/yyyy", u"h:mm:ss tt", {7, 1}, u"English", u"английский"},
    {u"ru", u"Нет", u"Да", u",", u"\u00A0", u"dd.MM.yyyy", u"H:mm:ss", {1, 1}, u"Russian", u"русский"},
    {u"de", u"Nein", u"Ja", u",", u".", u"dd.MM.yyyy", u"HH:mm:ss", {1, 4}, u"German", u"немецкий"},
    {u"fr", u"Non", u"Oui", u",", u"\u00A0", u"dd/MM/yyyy", u"HH:mm:ss", {1, 4}, u"French", u"французский"},
};

// The language part of a locale name ("de" of "de_CH" or "de-CH"), in lower case.
WString languageOf(const core::Locale& locale) {
    const WString& name = locale.name();
    return WString(std::u16string_view(name).substr(0, name.find_first_of(u"_-"))).toLower();
}
// The country part ("CH" of "de_CH"); empty when the name has none.
WString countryOf(const core::Locale& locale) {
    const WString& name = locale.name();
    const auto separator = name.find_first_of(u"_-");
    return separator == WString::npos ? WString() : WString(name.substr(separator + 1));
}

// The data of the locale's language; English for a language the library does not know.
const LanguageData* findLanguage(const core::Locale& locale) {
    const WString language = languageOf(locale);
    for (const LanguageData& data : kLanguages)
        if (language == data.language) return &data;
    return nullptr;
}
const LanguageData& languageData(const core::Locale& locale) {
    const LanguageData* found = findLanguage(locale);
    return found ? *found : kLanguages[0];
}

class LanguageSelector final : public core::Counted<ILanguageSelector, ILanguageSelectorSetting> {
public:
    void setConfiguration(IConfigurationObject*) override {}
    void setLanguageSetting(const WString& language) override { setting_ = language.trimmed(); }
    // The seance's setting; English when the seance has none.
    WString getLanguage() override { return setting_.empty() ? WString(u"en") : setting_; }

private:
    WString setting_;
};

// The demo platform sets neither flag.
class ApplicationInfoFlags final : public core::Counted<IApplicationInfoFlags> {
public:
    bool getFlag1() override { return false; }
    bool getFlag2() override { return false; }
};

class ApplicationInfoServiceC final : public core::Counted<IApplicationInfoServiceC> {
public:
    ComPtr<IApplicationInfoFlags> getFlagsObject() override {
        return core::makeObject<ApplicationInfoFlags, IApplicationInfoFlags>();
    }
};

// A thread writes values in the formats of its resource locale.
class LocaleFormatService final : public core::Counted<ILocaleFormatService> {
public:
    core::BoolFormat getBoolFormat() override {
        const LanguageData& data = languageData(core::Thread::resourceLocale());
        return {WString(data.falseText), WString(data.trueText)};
    }
    core::NumericFormat getNumericFormat() override {
        const core::Locale locale = core::Thread::resourceLocale();
        const LanguageData& data = languageData(locale);
        return {locale, WString(data.decimalSeparator), WString(data.groupSeparator), 3};
    }
    core::DateFormat getDateFormat() override {
        const LanguageData& data = languageData(core::Thread::resourceLocale());
        return {WString(data.datePattern), WString(data.timePattern)};
    }
    std::int32_t getBeginningOfCentury() override { return 1950; }
    core::Locale getProcessLocale() override {
        core::RODE_Process* process = core::current_process();
        return core::Locale(process ? process->currentLanguage() : WString(u"en"));
    }
    core::WeekInfo getWeekInfo(const core::Locale& locale) override { return weekInfoOf(locale); }
    // "German (CH)" in English, "немецкий (CH)" in Russian; an unknown
    // language is named by the locale's own name.
    WString getDisplayName(const core::Locale& locale, const core::Locale& in) override {
        const LanguageData* data = findLanguage(locale);
        if (!data) return locale.name();
        WString name(languageOf(in) == u"ru" ? data->russianName : data->englishName);
        if (const WString country = countryOf(locale); !country.empty()) name += u" (" + country + u")";
        return name;
    }
};

class CookieParser final : public core::Counted<ICookieParser> {
public:
    void parse(const NString& header, std::vector<std::pair<WString, WString>>& cookies) override {
        cookies.clear();
        std::string_view rest(header);
        while (!rest.empty()) {
            const auto end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const auto equals = pair.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view name = trim(pair.substr(0, equals));
            std::string_view value = trim(pair.substr(equals + 1));
            if (name.empty()) continue;
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            cookies.emplace_back(WString::fromUtf8(name), WString::fromUtf8(value));
        }
    }

private:
    static std::string_view trim(std::string_view text) {
        const auto begin = text.find_first_not_of(" \t");
        if (begin == std::string_view::npos) return {};
        return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
    }
};

}  // namespace

core::WeekInfo weekInfoOf(const core::Locale& locale) { return languageData(locale).week; }

core::Result createLanguageSelector(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<LanguageSelector>(outer, iid, out);
}
core::Result createApplicationInfoServiceC(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ApplicationInfoServiceC>(outer, iid, out);
}
core::Result createLocaleFormatService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<LocaleFormatService>(outer, iid, out);
}
core::Result createCookieParser(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<CookieParser>(outer, iid, out);
}

}  // namespace host
