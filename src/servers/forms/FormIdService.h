// The forms component's converter of form identifiers to and from text.
#pragma once
#include "core/Component.h"
#include "host/Forms.h"

namespace zorvcore {

// A new converter for each call; null when the process has none.
core::ComPtr<host::IFormIdConverter> getFormIdService();

}  // namespace zorvcore
