// Reading keyboard shortcuts of commands.
#include "CommandShortcut.h"

namespace backend {

namespace {

// Function keys are numbered upward from this code: F5 gives 112 + 5 - 1 = 116.
constexpr std::uint32_t kFirstFunctionKey = 112;  // F1
constexpr std::uint32_t kFunctionKeys = 12;
constexpr std::size_t kMaxShortcutLength = 32;

bool sameNoCase(std::u16string_view a, std::u16string_view b) { return core::WString(a).equalsNoCase(b); }

}  // namespace

std::optional<host::ShortCut> parseCommandShortcut(std::u16string_view text) {
    if (text.empty() || text.size() > kMaxShortcutLength) return std::nullopt;
    host::ShortCut shortcut;
    while (true) {
        const std::size_t plus = text.find(u'+');
        // Without a plus the position is npos and substr takes the rest of the text, which must
        // then be the key.
        const std::u16string_view token = text.substr(0, plus);
        if (plus == std::u16string_view::npos) {
            if (token.size() == 1) {
                char16_t c = token[0];
                // Only ASCII letters are folded, so "n" and "N" both give 78; other letters fail
                // the next test.
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
                if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return std::nullopt;
                shortcut.key = c;
                return shortcut;
            }
            // An empty last token, as in "Ctrl+", is refused here too.
            if (token.size() < 2 || token.size() > 3 || (token[0] != u'F' && token[0] != u'f')) return std::nullopt;
            std::uint32_t number = 0;
            for (const char16_t c : token.substr(1)) {
                if (c < u'0' || c > u'9') return std::nullopt;
                number = number * 10 + static_cast<std::uint32_t>(c - u'0');
            }
            // The token[1] test refuses a leading zero: "F05" fails although its number is in
            // range, while "F12" gives 123.
            if (number < 1 || number > kFunctionKeys || token[1] == u'0') return std::nullopt;
            shortcut.key = kFirstFunctionKey + number - 1;
            return shortcut;
        }
        std::uint32_t bit = 0;
        if (sameNoCase(token, u"Ctrl")) bit = kShortcutCtrl;
        else if (sameNoCase(token, u"Shift")) bit = kShortcutShift;
        else if (sameNoCase(token, u"Alt")) bit = kShortcutAlt;
        // A zero bit means an unknown or empty modifier; a bit already set means a repeated one,
        // as in "Ctrl+Ctrl+N".
        if (!bit || (shortcut.modifiers & bit)) return std::nullopt;
        shortcut.modifiers |= bit;
        // Each pass drops at least the plus, so the loop ends.
        text.remove_prefix(plus + 1);
    }
}

}  // namespace backend
