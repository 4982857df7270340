// Text and binary forms of GUIDs and random version-4 UUIDs.
#include "core/Guid.h"

#include <openssl/rand.h>

#include <random>

namespace core {

namespace {

// Returns -1 for a character that is no hex digit, so parseGuid needs only a sign check. The
// char32_t parameter lets one function serve both char and char16_t text.
int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Writes `out` only once the whole text has parsed; on failure the caller's value stays as it was.
template <class Char>
bool parseGuid(std::basic_string_view<Char> text, Guid& out) {
    // Braces come off only as a pair around exactly 36 characters; a lone brace fails the length
    // test below.
    if (text.size() == 38 && text.front() == Char('{') && text.back() == Char('}')) text = text.substr(1, 36);
    if (text.size() != 36) return false;
    Guid g;
    std::size_t n = 0;
    for (std::size_t i = 0; i < 36;) {
        // The groups between the hyphens have 8, 4, 4, 4 and 12 digits, all even, so text[i + 1]
        // below neither meets a hyphen position nor runs past the end.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != Char('-')) return false;
            ++i;
            continue;
        }
        const int hi = hexValue(static_cast<char32_t>(text[i]));
        const int lo = hexValue(static_cast<char32_t>(text[i + 1]));
        if (hi < 0 || lo < 0) return false;
        g.bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    out = g;
    return true;
}

}  // namespace

WString to_string(const Guid& g) {
    WString out;
    out.reserve(36);
    for (std::size_t i = 0; i < g.bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form, without braces.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back(u'-');
        out.push_back(for_xdigit(g.bytes[i] >> 4));
        out.push_back(for_xdigit(g.bytes[i]));
    }
    return out;
}

bool from_string(std::u16string_view text, Guid& out) { return parseGuid(text, out); }

bool from_string(std::string_view text, Guid& out) { return parseGuid(text, out); }

Guid create_UUID() {
    Guid g;
    // RAND_bytes reports success with 1; otherwise the system's random device fills the bytes,
    // four per call.
    if (RAND_bytes(g.bytes.data(), static_cast<int>(g.bytes.size())) != 1) {
        std::random_device device;
        for (std::size_t i = 0; i < g.bytes.size(); i += 4) {
            const auto word = device();
            for (std::size_t k = 0; k < 4; ++k) g.bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    // The masks overwrite six random bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte
    // 8.
    g.bytes[6] = static_cast<std::uint8_t>((g.bytes[6] & 0x0F) | 0x40);  // version 4
    g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

NString to_binary(const Guid& g) {
    return NString(reinterpret_cast<const char*>(g.bytes.data()), g.bytes.size());
}

}  // namespace core
