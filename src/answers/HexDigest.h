// The hexadecimal text of digests: entity tags, call ids.
#pragma once
#include <cstdint>
#include <span>

#include "core/Strings.h"

namespace zorvcore {

// The bytes as lower-case hexadecimal, high nibble first.
core::WString hexDigest(std::span<const std::uint8_t> digest);

}  // namespace zorvcore
