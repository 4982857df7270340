// Keyboard shortcuts of commands as configuration descriptions write them:
// modifiers and one key joined by "+" ("Ctrl+Shift+N", "Alt+F4", "F9").
#pragma once
#include <optional>
#include <string_view>

#include "host/CommandInterface.h"

namespace backend {

// Modifier bits of host::ShortCut::modifiers.
inline constexpr std::uint32_t kShortcutShift = 1;
inline constexpr std::uint32_t kShortcutCtrl = 2;
inline constexpr std::uint32_t kShortcutAlt = 4;

// The shortcut of the text: each modifier (Ctrl, Shift, Alt; letter case
// aside) at most once, then a letter or digit (its upper-case character
// code) or F1 to F12 (codes 112 to 123). Nullopt when the text is none of these.
std::optional<host::ShortCut> parseCommandShortcut(std::u16string_view text);

}  // namespace backend
