/*
 * Small text helpers: removing enclosing quotes, comparing with a C string where null counts as
 * empty, and writing the default line separator.
 */
#include "answers/TextUtilities.h"

namespace zorvcore {

WString unquoteString(const WString& text) {
    // The size test keeps a lone quote, both first and last character, from passing as a pair.
    if (text.size() > 1 && text.front() == u'"' && text.back() == u'"') return WString(text.substr(1, text.size() - 2));
    return text;
}

std::int32_t equalsCString(const WString& text, const char16_t* other) {
    return core::compare(text, other ? std::u16string_view(other) : std::u16string_view());
}

core::BaseOutputStream& writeLineSeparator(core::BaseOutputStream& out) { return out << core::kDefaultLineSeparator; }

}  // namespace zorvcore
