// The hexadecimal text of digests (entity tags, call ids): the bytes as the
// platform's hexadecimal digits, high nibble first.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "core/Strings.h"

namespace zorvcore {

inline core::WString hexDigest(std::span<const std::uint8_t> digest) {
    return core::to_hex(digest.data(), digest.size());
}
// The 32 digits of a hash calculator's 16-byte digest.
inline core::WString digestToHex(const std::array<std::uint8_t, 16>& digest) { return hexDigest(digest); }

}  // namespace zorvcore
