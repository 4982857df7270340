// Locales and the per-thread resource locale.
#pragma once
#include "core/Strings.h"

namespace core {

class Locale {
public:
    Locale() = default;
    explicit Locale(const WString& name) : name_(name) {}
    const WString& name() const { return name_; }
    bool operator==(const Locale& o) const { return name_ == o.name_; }

private:
    WString name_;
};

struct Thread {
    // The locale in which the current thread loads user-visible texts; the
    // process default ("en") until set.
    static Locale resourceLocale();
    static void setResourceLocale(const Locale& locale);
};

}  // namespace core
