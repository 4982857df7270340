// Path joins of the registry and the request context.
#pragma once
#include "core/Strings.h"

namespace zorvcore {

// Appends a segment with exactly one '/' between the path and it.
void appendPathSegment(core::WString& path, const core::WString& segment);
// "/" a, then b, with one '/' between them.
core::WString joinPath(const core::WString& a, const core::WString& b);

}  // namespace zorvcore
