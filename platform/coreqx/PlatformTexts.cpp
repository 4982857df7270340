// Texts of the platform bundle.
#include "coreqx/PlatformTexts.h"

#include "core/ResourceBundle.h"

namespace core {

// Looks up a platform text by key, using the caller's fallback when the bundle lacks it, and fills
// the %s places of a text in order.
WString platformText(std::string_view key, std::u16string_view fallback) {
    const RODE_ResourceBundle& bundle = component_bundle(kPlatformModuleName);
    if (!bundle.contains(key)) return WString(fallback);
    return bundle.loadString(key);
}

WString substitute(WString text, std::initializer_list<std::u16string_view> arguments) {
    std::size_t from = 0;
    for (std::u16string_view argument : arguments) {
        const std::size_t at = text.find(u"%s", from);
        if (at == WString::npos) break;
        text.replace(at, 2, argument);
        // Goes on behind the inserted text, so a %s inside an argument stays as it is.
        from = at + argument.size();
    }
    return text;
}

}  // namespace core
