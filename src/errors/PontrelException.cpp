/*
 * Builds exceptions for failed requests and obtains their descriptions from the status-message
 * service. Every constructor written here stores the status, repeats it as the base error code and
 * sets the description last, since formatting takes the stored values. The service is created anew
 * for each text, and a description falls back to the bare message when none can be made.
 */
#include "errors/PontrelException.h"

#include "host/Services.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

// The status-message service, made for one call and released after it.
core::ComPtr<host::IPontrelMessageService> messageService() {
    return core::createObject<host::IPontrelMessageService>(host::IPontrelMessageService::clsid);
}

// Runs in the initialiser of method_, which is declared before the other members read from the
// request. A null request therefore raises an illegal-argument exception before anything
// dereferences it; reordering the members would break this.
host::IHttpRequest* requireRequest(host::IHttpRequest* request) {
    if (!request) throwIllegalArgument("request != nullptr");
    return request;
}

}  // namespace

PontrelException::PontrelException(std::int32_t status, host::IHttpRequest* request, const WString& message,
                                   const core::ComPtr<core::IExceptionObject>& inner)
    : core::Exception(kKind, {}, inner),
      status_(status),
      method_(requireRequest(request)->getMethod()),
      path_(request->getPath()),
      userAgent_(request->getUserAgent()),
      requestTexts1_(request->getRequestTexts1()),
      requestTexts2_(request->getRequestTexts2()) {
    setErrorCode(status_);
    setDescription(formatPontrelMessage(status_, method_, path_, message));
}

PontrelException::PontrelException(std::int32_t status) : core::Exception(kKind, {}), status_(status) {
    setErrorCode(status_);
    // With no message to fall back on, the description is empty when the service is missing.
    setDescription(formatPontrelStatusMessage(status_, {}));
}

PontrelException::PontrelException(std::int32_t status, const WString& message,
                                   const core::ComPtr<core::IExceptionObject>& inner, const Guid& exceptionId,
                                   const core::ExceptionCategories& categories, const WString& details, const Guid& id)
    : core::Exception(kKind, {}, inner, exceptionId, categories, details), status_(status), id_(id) {
    setErrorCode(status_);
    setDescription(formatPontrelStatusMessage(status_, message));
}

WString formatPontrelMessage(std::int32_t status, std::uint32_t method, const WString& path, const WString& message) {
    auto service = messageService();
    return service ? service->formatMessage(status, method, path, message) : message;
}

WString formatPontrelStatusMessage(std::int32_t status, const WString& message) {
    auto service = messageService();
    return service ? service->formatStatusMessage(status, message) : message;
}

}  // namespace zorvcore
