// The per-thread resource locale.
#include "core/Locale.h"

#include <optional>

namespace core {

namespace {

// Unset until a thread chooses a locale of its own.
thread_local std::optional<Locale> t_resourceLocale;

const Locale& defaultLocale() {
    static const Locale locale(u"en");
    return locale;
}

}  // namespace

Locale Thread::resourceLocale() { return t_resourceLocale ? *t_resourceLocale : defaultLocale(); }

void Thread::setResourceLocale(const Locale& locale) { t_resourceLocale = locale; }

}  // namespace core
