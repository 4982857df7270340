// A platform exception whose text the runtime environment's message service
// makes for a code and an argument.
#pragma once
#include <cstdint>

#include "core/Exception.h"

namespace zorvcore {

inline constexpr core::Guid kMessageExceptionKind = core::guid("A01F465C-ED70-442E-ADA5-847668D7A41C");
inline constexpr core::Guid kMessageException28Id = core::guid("AB1674DF-D2D4-4E38-B24D-FC5AC6CC7C9E");

// Code 28 also sets flag bit 0 and its identifier.
core::Exception makeMessageException(std::int32_t code, const core::WString& argument,
                                     const core::ComPtr<core::IExceptionObject>& inner = nullptr);

}  // namespace zorvcore
