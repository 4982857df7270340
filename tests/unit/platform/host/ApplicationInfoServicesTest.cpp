// The platform services of the application information answer: the
// language selector, application-information service C, the locale formats
// of the platform library, the cookie parser, and the services the demo
// platform does not have.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "core/Locale.h"
#include "host/Application.h"
#include "host/ApplicationInfo.h"
#include "host/Login.h"

namespace {

using core::ComPtr;
using core::WString;

// Gives each test a process with the platform services registered and makes it the current one for
// that time. The process and the thread's resource locale found before are put back afterwards, so
// tests do not affect one another.
class ApplicationInfoServicesTest : public ::testing::Test {
protected:
    ApplicationInfoServicesTest() : previous_(core::current_process()) {
        process.registerPlatformServices();
        core::set_current_process(&process);
    }
    // Runs before the members are destroyed, so the current process is switched back while the
    // fixture's own still exists. The locale belongs to the thread, which later tests share, and
    // has to be reset as well.
    ~ApplicationInfoServicesTest() override {
        core::Thread::setResourceLocale(savedLocale_);
        core::set_current_process(previous_);
    }

    // For services that a test takes to be registered; where absence is the expected answer, the
    // tests call queryService themselves.
    template <class I>
    I& service() {
        I* found = process.queryService<I>();
        EXPECT_NE(found, nullptr);
        return *found;
    }

    host::HostProcess process;

private:
    core::RODE_Process* previous_;
    // Initialized before the constructor body and the test run, so it holds the locale from before
    // any change.
    core::Locale savedLocale_ = core::Thread::resourceLocale();
};

TEST_F(ApplicationInfoServicesTest, EachLanguageSelectorChoosesTheSeancesLanguage) {
    // One class id is used twice to show that creation makes a new object instead of handing out a
    // shared one.
    const ComPtr<host::ILanguageSelector> first = process.createObject<host::ILanguageSelector>(host::ILanguageSelector::clsid);
    const ComPtr<host::ILanguageSelector> second = process.createObject<host::ILanguageSelector>(host::ILanguageSelector::clsid);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get()) << "a selector of its own for each login";
    const auto setting = core::query<host::ILanguageSelectorSetting>(first.get());
    ASSERT_TRUE(setting);
    // A selector has to work without a configuration and then falls back to English.
    first->setConfiguration(nullptr);
    EXPECT_EQ(first->getLanguage(), u"en") << "no setting: English";
    // The spaces around the setting are dropped before it is used as a language.
    setting->setLanguageSetting(u" ru ");
    EXPECT_EQ(first->getLanguage(), u"ru");
    // The setting belongs to the one selector; the second has none and stays with English.
    EXPECT_EQ(second->getLanguage(), u"en");
}

TEST_F(ApplicationInfoServicesTest, ServiceCSetsNeitherFlag) {
    const ComPtr<host::IApplicationInfoFlags> flags = service<host::IApplicationInfoServiceC>().getFlagsObject();
    ASSERT_TRUE(flags);
    EXPECT_FALSE(flags->getFlag1());
    EXPECT_FALSE(flags->getFlag2());
}

TEST_F(ApplicationInfoServicesTest, TheDemoPlatformHasNoServiceANoDisplayValuesAndNoResolver) {
    // An unregistered service is answered with null, not with an exception, so callers can test
    // for it.
    EXPECT_EQ(process.queryService<host::IApplicationInfoServiceA>(), nullptr);
    EXPECT_EQ(process.queryService<host::IDisplayParamsService>(), nullptr);
    EXPECT_EQ(process.queryService<host::IAddInResolver>(), nullptr);
}

TEST_F(ApplicationInfoServicesTest, AThreadWritesInTheFormatsOfItsResourceLocale) {
    auto& formats = service<host::ILocaleFormatService>();
    // The names differ in form: "de-CH" has a dash and "FR_fr" unusual letter case, yet both find
    // their language. The Russian and French group separator is the no-break space U+00A0, which
    // does not compare equal to an ordinary space.
    struct Case {
        const char16_t* locale;
        const char16_t *falseText, *trueText, *decimal, *group, *datePattern;
    } cases[] = {
        {u"en", u"No", u"Yes", u".", u",", u"MM/dd/yyyy"},
        {u"ru_RU", u"Нет", u"Да", u",", u"\u00A0", u"dd.MM.yyyy"},
        {u"de-CH", u"Nein", u"Ja", u",", u".", u"dd.MM.yyyy"},
        {u"FR_fr", u"Non", u"Oui", u",", u"\u00A0", u"dd/MM/yyyy"},
        {u"xx_YY", u"No", u"Yes", u".", u",", u"MM/dd/yyyy"},  // unknown: English
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.locale).toUtf8());
        // The service was fetched once before the loop, so it must look up the thread's locale at
        // each call and not keep the first one.
        core::Thread::setResourceLocale(core::Locale(c.locale));
        const core::BoolFormat booleans = formats.getBoolFormat();
        EXPECT_EQ(booleans.falseText, c.falseText);
        EXPECT_EQ(booleans.trueText, c.trueText);
        const core::NumericFormat numbers = formats.getNumericFormat();
        // The format carries the locale's name as it was given, even for xx_YY, whose separators
        // are the English ones.
        EXPECT_EQ(numbers.locale.name(), c.locale);
        EXPECT_EQ(numbers.decimalSeparator, c.decimal);
        EXPECT_EQ(numbers.groupSeparator, c.group);
        EXPECT_EQ(formats.getDateFormat().datePattern, c.datePattern);
    }
    EXPECT_EQ(formats.getBeginningOfCentury(), 1950);
}

TEST_F(ApplicationInfoServicesTest, WeeksAndDisplayNamesOfLocales) {
    auto& formats = service<host::ILocaleFormatService>();
    // Days are numbered from Monday as 1, so the 7 of en_US is Sunday. A display name is the
    // language's name with the region code in brackets; an unknown locale is shown by its bare
    // name.
    struct Case {
        const char16_t* locale;
        std::int32_t firstDay, minimalDays;
        const char16_t *inEnglish, *inRussian;
    } cases[] = {
        {u"en_US", 7, 1, u"English (US)", u"английский (US)"},
        {u"ru", 1, 1, u"Russian", u"русский"},
        {u"de_CH", 1, 4, u"German (CH)", u"немецкий (CH)"},
        {u"xx_YY", 7, 1, u"xx_YY", u"xx_YY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.locale).toUtf8());
        const core::WeekInfo week = formats.getWeekInfo(core::Locale(c.locale));
        EXPECT_EQ(week.firstDayOfWeek, c.firstDay);
        EXPECT_EQ(week.minimalDaysInFirstWeek, c.minimalDays);
        // The free function and the service must agree on the first day of the week.
        EXPECT_EQ(host::weekInfoOf(core::Locale(c.locale)).firstDayOfWeek, c.firstDay);
        // The second locale is the one to write in: the same locale is named once in English and
        // once in Russian.
        EXPECT_EQ(formats.getDisplayName(core::Locale(c.locale), core::Locale(u"en_GB")), c.inEnglish);
        EXPECT_EQ(formats.getDisplayName(core::Locale(c.locale), core::Locale(u"ru_RU")), c.inRussian);
    }
    // The process locale follows the language set on the process, not the thread's resource
    // locale. The process belongs to the fixture, so nothing has to be set back.
    process.setCurrentLanguage(u"ru");
    EXPECT_EQ(formats.getProcessLocale().name(), u"ru");
}

TEST_F(ApplicationInfoServicesTest, TheCookieParserGivesTheCookiesInTheirOrder) {
    auto& parser = service<host::ICookieParser>();
    using Cookies = std::vector<std::pair<WString, WString>>;
    // Spaces around names and values go, and an empty value is kept. Quotes are removed as a pair,
    // so a lone one stays. Percent signs are not decoded, while raw UTF-8 bytes become characters.
    // Pieces without "=" or without a name are dropped, and the first "=" divides: "a=b=c" gives a
    // with "b=c".
    const std::pair<const char*, Cookies> cases[] = {
        {"_user_=Manager", {{u"_user_", u"Manager"}}},
        {" a=1;  _user_ = Clerk ;b=", {{u"a", u"1"}, {u"_user_", u"Clerk"}, {u"b", u""}}},
        {"_user_=\"Sales manager\"; x=\"", {{u"_user_", u"Sales manager"}, {u"x", u"\""}}},
        {"_user_=%D0%9A; n=\xD0\x9A", {{u"_user_", u"%D0%9A"}, {u"n", u"К"}}},
        {"novalue; =nameless; ;;a=b=c", {{u"a", u"b=c"}}},
        {"", {}},
    };
    for (const auto& [header, expected] : cases) {
        // The list starts with a stale entry, because parse has to replace the content and not
        // append to it; the empty header shows this best.
        Cookies cookies{{u"left", u"over"}};
        parser.parse(header, cookies);
        EXPECT_EQ(cookies, expected) << header;
    }
}

}  // namespace
