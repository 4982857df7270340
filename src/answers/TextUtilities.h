// Small text helpers of the servers: quotes of entity tags, exact comparison
// with a NUL-terminated text, the platform's line separator.
#pragma once
#include <cstdint>

#include "core/Streams.h"
#include "core/Strings.h"

namespace zorvcore {

using core::WString;

// The text between one pair of enclosing double quotes, else the text itself.
WString unquoteString(const WString& text);
// Three-way comparison with a NUL-terminated text; 0 when equal.
std::int32_t equalsCString(const WString& text, const char16_t* other);
// Stream manipulator: the platform's default line separator.
core::BaseOutputStream& writeLineSeparator(core::BaseOutputStream& out);

}  // namespace zorvcore
