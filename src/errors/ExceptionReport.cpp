/*
 * Passes exceptions to the process context service, and does nothing when there is none.
 */
#include "errors/ExceptionReport.h"

#include <string>

#include "host/Services.h"
#include "module/HostServices.h"
#include "module/SourceUnit.h"

namespace zorvcore {

void reportException(const core::Exception& e, SourceLocation where) {
    // Copied into a string because the overload below needs null-terminated text; the copy lives
    // until that call returns.
    const std::string unit(sourceUnit(where));
    reportException(e, static_cast<int>(where.line()), unit.c_str());
}

void reportException(const core::Exception& e, int line, const char* file) {
    if (auto* service = getProcessContextService())
        service->reportException(e, line, file, false);
}

core::ComPtr<core::IExceptionObject> exceptionObject(const core::Exception& e) { return e.exceptionObject(); }

}  // namespace zorvcore
