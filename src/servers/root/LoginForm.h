// The fields of an HTML login form as the browser posts them: the first
// line of the body in the form encoding, pairs "name=value" joined by '&'.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/Streams.h"
#include "core/Strings.h"

namespace zorvcore {

using core::WString;

struct LoginFormFields {
    WString user;
    WString password;
    WString connectionSpeed;  // "low", "normal" or empty
    WString launchParameter;
    WString systemLanguage;
    WString localeCode;
    WString zone;
    bool trmes = false;
};

// The fields of the form line (UTF-8): names compared without regard to
// case, name and value trimmed, '+' a blank, then percent-decoded; a later
// field wins; a segment without '=' is skipped.
LoginFormFields parseLoginForm(std::string_view line);
// The longest form line a login reads: a login form is a few short fields.
inline constexpr std::size_t kLoginFormLineLimit = 16 * 1024;

// The first line of a form body without its CR LF (the whole body when it
// has none), read once from the start and never further than the limit;
// nothing when the line is longer than the limit.
std::optional<std::string> readFormLine(core::IRandomAccessStream* body, std::size_t limit = kLoginFormLineLimit);

// The next non-empty run between '&' separators of the cursor's text.
bool nextQuerySegment(std::u16string_view& cursor, std::u16string_view& segment);

}  // namespace zorvcore
