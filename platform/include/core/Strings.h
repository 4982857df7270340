// Platform strings: WString (UTF-16) and NString (8-bit), with the one place
// that converts between them and UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

class NString;

// UTF-16 text of the platform.
class WString : public std::u16string {
public:
    using std::u16string::basic_string;
    WString() = default;
    WString(const std::u16string& s) : std::u16string(s) {}
    WString(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}
    WString(std::u16string_view s) : std::u16string(s) {}

    static WString fromUtf8(std::string_view utf8);  // invalid sequences become U+FFFD
    static WString fromAscii(std::string_view ascii);
    std::string toUtf8() const;
    NString toNString() const;  // UTF-8 bytes

    bool isEmpty() const { return empty(); }
    // True when empty or made of white space only.
    bool isBlank() const;
    WString trimmed() const;
    WString toLower() const;  // ASCII and basic Latin/Cyrillic letters
    WString toUpper() const;
    bool equalsNoCase(std::u16string_view other) const;
    bool startsWith(std::u16string_view prefix) const { return std::u16string_view(*this).starts_with(prefix); }
    bool endsWith(std::u16string_view suffix) const { return std::u16string_view(*this).ends_with(suffix); }
};

// 8-bit text (headers, cookies, binary keys).
class NString : public std::string {
public:
    using std::string::basic_string;
    NString() = default;
    NString(const std::string& s) : std::string(s) {}
    NString(std::string&& s) noexcept : std::string(std::move(s)) {}
    NString(std::string_view s) : std::string(s) {}

    WString toWString() const { return WString::fromUtf8(*this); }
    bool equalsNoCase(std::string_view other) const;
};

// Three-way comparisons; 0 when equal.
int compare(std::u16string_view a, std::u16string_view b);
int compareNoCase(std::u16string_view a, std::u16string_view b);
int compareNoCase(std::string_view a, std::string_view b);

char16_t toLowerChar(char16_t c);
char16_t toUpperChar(char16_t c);
bool isSpace(char16_t c);

// Number conversions in the C locale.
// The platform's hexadecimal digit of a nibble (0 to 15), in its digit case.
char16_t for_xdigit(unsigned nibble);
// The bytes as hexadecimal digits, high nibble first.
WString to_hex(const std::uint8_t* bytes, std::size_t count);
template <class Bytes>
WString to_hex(const Bytes& bytes) {
    return to_hex(bytes.data(), bytes.size());
}
// Reads exactly 2 * count hexadecimal digits (either letter case) into the
// bytes; false, and the bytes unchanged, for any other text.
bool from_hex(std::u16string_view text, std::uint8_t* bytes, std::size_t count);

WString toWString(std::int64_t value);
WString toWString(std::uint64_t value);
inline WString toWString(int value) { return toWString(static_cast<std::int64_t>(value)); }
inline WString toWString(unsigned value) { return toWString(static_cast<std::uint64_t>(value)); }
// Reads a signed decimal from the start of the text (after leading blanks);
// `consumed` receives the characters used, 0 when there is no number.
long string_tol(std::u16string_view text, std::size_t* consumed = nullptr);
// An unsigned decimal; 0 for a text without digits (or with a sign), the
// largest value on overflow.
std::uint64_t string_toui64(std::u16string_view text, std::size_t* consumed = nullptr);

// Case-insensitive ordering for maps keyed by text.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return compareNoCase(a, b) < 0; }
    bool operator()(std::string_view a, std::string_view b) const { return compareNoCase(a, b) < 0; }
};

}  // namespace core

template <>
struct std::hash<core::WString> {
    std::size_t operator()(const core::WString& s) const noexcept { return std::hash<std::u16string>()(s); }
};
template <>
struct std::hash<core::NString> {
    std::size_t operator()(const core::NString& s) const noexcept { return std::hash<std::string>()(s); }
};
