// The content encoding of an answer, as the platform's negotiator chooses it
// for the accepted encodings and confirms it for the user agent.
#pragma once
#include <cstdint>

#include "core/Strings.h"

namespace zorvcore {

// 0 for none.
std::uint32_t negotiateResponseCompression(std::uint64_t acceptedEncodings, const core::WString& userAgent);

}  // namespace zorvcore
