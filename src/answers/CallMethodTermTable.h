// The terms of the server methods of forms, reports and dynamic lists that
// a form call description names.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/Strings.h"

namespace zorvcore {

using core::WString;

// The term of a qualified method name such as "form::saveSetting"; empty
// when the name has no "::" or no term.
WString lookupCallMethodTerm(std::u16string_view qualifiedName, std::uint32_t languageIndex);

}  // namespace zorvcore
