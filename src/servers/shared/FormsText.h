// The texts of the forms component's bundle that the servers answer with.
#pragma once
#include "core/Strings.h"

namespace zorvcore {

// A text of the forms component's bundle by its key.
core::WString formsText(const char* key);

}  // namespace zorvcore
