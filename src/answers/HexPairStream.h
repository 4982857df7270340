// The two-characters-per-byte text of binary parameters (which the protocol
// calls "base64"): each byte b written as the pair (b / 16 + 3, b % 16).
#pragma once
#include "core/Component.h"
#include "core/Streams.h"

namespace zorvcore {

// Decodes the pairs of `in` to `out`; releases both references on return or failure.
void decodeHexPairStream(core::ComPtr<core::IInputStream>& in, core::ComPtr<core::IOutputStream>& out);

// The bytes of a pair-encoded file from its current position, decoded into
// a new temporary file (an upload may be large) positioned at its start.
core::ComPtr<core::IRandomAccessStream> decodeHexPairFile(core::IRandomAccessStream* source);

}  // namespace zorvcore
