// 16-byte identifiers of classes, interfaces and objects.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/Strings.h"

namespace core {

// Bytes in the order of the text form (RFC 4122, big-endian fields).
struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    constexpr bool isNull() const {
        for (auto b : bytes)
            if (b) return false;
        return true;
    }
    constexpr bool operator==(const Guid&) const = default;
    constexpr auto operator<=>(const Guid&) const = default;

    // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces,
    // at compile time for the constants of classes and interfaces.
    static constexpr Guid parse(std::string_view text) {
        if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
        if (text.size() != 36) throw std::invalid_argument("malformed GUID");
        Guid g;
        int n = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (text[i] != '-') throw std::invalid_argument("malformed GUID");
                continue;
            }
            int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
            if (hi < 0 || lo < 0) throw std::invalid_argument("malformed GUID");
            g.bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
            ++i;
        }
        return g;
    }

private:
    static constexpr int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
};

using UUID = Guid;

constexpr Guid guid(std::string_view text) { return Guid::parse(text); }
inline constexpr Guid kNullGuid{};

// Text form: 36 lower-case characters without braces.
WString to_string(const Guid& g);
// Accepts the text form with or without braces, any letter case; false and
// an unchanged `out` when the text is not a UUID.
bool from_string(std::u16string_view text, Guid& out);
bool from_string(std::string_view text, Guid& out);
// A new random (version 4) UUID.
Guid create_UUID();
// The 16 bytes of the identifier as a binary string.
NString to_binary(const Guid& g);

}  // namespace core

template <>
struct std::hash<core::Guid> {
    std::size_t operator()(const core::Guid& g) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : g.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
