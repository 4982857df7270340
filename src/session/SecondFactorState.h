// The second-factor state that clients send to continue a login.
#pragma once
#include <cstdint>

#include "core/Guid.h"
#include "core/Strings.h"

namespace zorvcore {

// Splits a second-factor state "code:seanceId:text" (further ':' belong to
// the text). The code is read as a signed decimal (no digits: 0) and kept as
// u32; a seance id that is no UUID gives the null UUID. Fewer than three
// fields raise SecondFactorAuthException with kSecondFactorWrongProtocol
// and fill nothing.
void parseSecondFactorState(const core::WString& state, std::uint32_t& code, core::Guid& seanceId,
                            core::WString& text);

}  // namespace zorvcore
