// The roots of the URL map whose requests belong to a seance.
#pragma once
#include "core/Strings.h"

namespace zorvcore {

// True when the first segment of the path is "qorib", "ws", "hs" or "odata".
bool isReservedRootSegment(const core::WString& path);

}  // namespace zorvcore
