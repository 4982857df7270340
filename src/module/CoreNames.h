// The platform's names that the module's code uses without their namespace.
#pragma once
#include "core/Component.h"
#include "core/Strings.h"

namespace zorvcore {

using core::Guid;
using core::IUnknown;
using core::Result;
using core::WString;

}  // namespace zorvcore
