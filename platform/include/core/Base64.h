// Base64 of the platform library.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Strict Base64 with padding (RFC 4648 alphabet); nullopt for an empty or
// malformed text.
std::optional<std::string> decode_base64(std::string_view text);
// Base64 with padding of any bytes.
std::string encode_base64(std::string_view bytes);

}  // namespace core
