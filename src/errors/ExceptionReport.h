// Reports a failure to the process context service (when there is one) with
// the source line and unit of the report, before the caller throws or
// answers it.
#pragma once

#include "core/Exception.h"
#include "module/SourceUnit.h"

namespace zorvcore {

void reportException(const core::Exception& e, SourceLocation where = SourceLocation::current());
// The same with a line and unit given by the caller.
void reportException(const core::Exception& e, int line, const char* file);

// The component-model view of an exception, as the inner cause of another.
core::ComPtr<core::IExceptionObject> exceptionObject(const core::Exception& e);

}  // namespace zorvcore
