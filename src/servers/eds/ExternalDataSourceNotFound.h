// The failure of an external-data-source command whose source is not found.
#pragma once
#include "core/EDBException.h"

namespace zorvcore {

// Builds (the caller raises it) the external-data-source exception of a
// missing source: error code 6, the message and the source's name.
core::EDBException throwExternalDataSourceNotFound(const core::WString& message, const core::WString& sourceName);

}  // namespace zorvcore
