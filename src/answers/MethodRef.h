// The reference that names one module of the configuration.
#pragma once
#include <array>
#include <cstdint>

#include "core/Guid.h"
#include "core/Strings.h"

namespace zorvcore {

struct MethodRef {
    std::uint32_t kind = 0;  // 0 with null identifiers: no module; 4: looked up by owner name
    core::WString firstText;
    core::WString secondText;
    core::Guid firstId;   // the metadata object that holds the module
    core::Guid secondId;
    std::uint32_t value = 0;
    std::array<std::uint8_t, 20> version{};  // the object version, zero when none
    core::WString ownerName;                  // used with kind 4
};

// Three-way order used to find a method-definition entry: kind, first text
// and owner name without regard to case, both identifiers, value, version.
std::int32_t compareMethodDefEntry(const MethodRef& a, const MethodRef& b);

}  // namespace zorvcore
