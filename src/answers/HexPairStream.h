// The two-characters-per-byte text of binary parameters (which the protocol
// calls "base64"): each byte b written as the pair (b / 16 + 3, b % 16).
#pragma once
#include "core/Component.h"
#include "core/Streams.h"

namespace zorvcore {

// Decodes the pairs of `in` to `out`; releases both references on return or failure.
void decodeHexPairStream(core::ComPtr<core::IInputStream>& in, core::ComPtr<core::IOutputStream>& out);

}  // namespace zorvcore
