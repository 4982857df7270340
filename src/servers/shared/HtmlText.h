// Text put into an HTML answer.
#pragma once
#include <string_view>

#include "core/Strings.h"

namespace zorvcore {

// The text with &, <, >, " and ' as character references.
core::WString escapeHtmlText(std::u16string_view text);

}  // namespace zorvcore
