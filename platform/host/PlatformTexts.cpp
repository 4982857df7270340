// Texts of the platform bundle (platform.bundle in the resource directory).
#include "PlatformServices.h"
#include "core/ResourceBundle.h"

namespace host {

WString platformText(std::string_view key, std::u16string_view fallback) {
    const core::RODE_ResourceBundle& bundle = core::component_bundle(kPlatformModuleName);
    if (!bundle.contains(key)) return WString(fallback);
    return bundle.loadString(key);
}

WString substitute(WString text, std::initializer_list<std::u16string_view> arguments) {
    std::size_t from = 0;
    for (std::u16string_view argument : arguments) {
        const std::size_t at = text.find(u"%s", from);
        if (at == WString::npos) break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

}  // namespace host
