// Texts of the platform bundle (platform.bundle in the resource directory),
// shared by the platform's own libraries.
#pragma once
#include <initializer_list>
#include <string_view>

#include "core/Strings.h"

namespace core {

// Module name of the platform's own class records and bundle.
inline constexpr const char* kPlatformModuleName = "platform";

// The text of a key of the platform bundle; `fallback` when the key or the
// bundle is missing.
WString platformText(std::string_view key, std::u16string_view fallback = {});
// Replaces the successive "%s" of a text by the arguments.
WString substitute(WString text, std::initializer_list<std::u16string_view> arguments);

}  // namespace core
