// Locales, the formats values are written in, and the per-thread resource locale.
#pragma once
#include <cstdint>

#include "core/Strings.h"

namespace core {

class Locale {
public:
    Locale() = default;
    explicit Locale(const WString& name) : name_(name) {}
    const WString& name() const { return name_; }
    bool operator==(const Locale& o) const { return name_ == o.name_; }

    // Whether the locale code ("ar", "he_IL", "fa-IR") names a language written from right to left.
    static bool isRTL(const WString& code) {
        std::u16string_view language(code);
        language = language.substr(0, language.find_first_of(u"_-"));
        for (const std::u16string_view rtl : {u"ar", u"he", u"iw", u"fa", u"ur", u"yi", u"ps", u"dv", u"ku", u"sd", u"ug"})
            if (WString(language).equalsNoCase(rtl)) return true;
        return false;
    }

private:
    WString name_;
};

// How a thread writes booleans.
struct BoolFormat {
    WString falseText;
    WString trueText;
};

// How a thread writes numbers; `locale` is the locale the format comes from.
struct NumericFormat {
    Locale locale;
    WString decimalSeparator;
    WString groupSeparator;
    std::int32_t groupSize = 3;
};

// How a thread writes dates and times (patterns of letters: dd, MM, yyyy, HH, mm, ss).
struct DateFormat {
    WString datePattern;
    WString timePattern;
};

struct Thread {
    // The locale in which the current thread loads user-visible texts; the
    // process default ("en") until set.
    static Locale resourceLocale();
    static void setResourceLocale(const Locale& locale);
};

}  // namespace core
