/*
 * Writes each byte as two lower-case digits, so 0x0A becomes "0a" and an empty span gives an empty
 * text.
 */
#include "answers/HexDigest.h"

namespace zorvcore {

core::WString hexDigest(std::span<const std::uint8_t> digest) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    core::WString text;
    text.reserve(2 * digest.size());
    for (std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

}  // namespace zorvcore
