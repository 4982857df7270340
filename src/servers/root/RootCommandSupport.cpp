/*
 * Checks and lookups that root commands run before their own work. A failed one leaves by
 * exception, so handlers call them without testing a result.
 */
#include "servers/root/RootCommandSupport.h"

#include <algorithm>

#include "answers/ResponseDocument.h"
#include "core/ResourceBundle.h"
#include "errors/PontrelException.h"
#include "host/InfoBase.h"
#include "module/ZorvModule.h"

namespace zorvcore {

// Advances the caller's iterator, so it suits only commands that take no segments of their own.
void requireNoFurtherSegment(PathSegmentIterator& path, zorv::IRequestContext* context) {
    if (path.next()) throw PontrelException(PontrelException::kNotFound, context->getRequest());
}

void requireMethod(zorv::IRequestContext* context, std::initializer_list<std::uint32_t> methods) {
    const std::uint32_t method = context->getRequest()->getMethod();
    if (std::find(methods.begin(), methods.end(), method) == methods.end())
        throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
}

core::ComPtr<host::IApplicationInfo> applicationInfo(zorv::IRequestContext* context) {
    auto info = core::query<host::IApplicationInfo>(callTargetObject(context).get());
    // A call target lacking the interface is an internal failure, not a client error.
    if (!info) throwAssertionFailure("callTarget != nullptr");
    return info;
}

}  // namespace zorvcore
