// How a failure becomes the answer of a request: the one ladder of the road,
// from the exception caught at a level to the error answer the stream
// service writes, or to the failure the host must see.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Exception.h"
#include "host/Answer.h"
#include "host/Http.h"

namespace zorvcore {

// Where the failure was caught.
enum class FailureSite {
    // The infobase service's entry of a request (acceptRequest).
    Entry,
    // The entry of a call run by a mapped handler (executeCallMapped).
    MappedEntry,
    // The call object of a request, with the request's method.
    Call,
    // A request job of the file-mode connection.
    LocalJob,
};

// A new answer holding the error answer of the exception, finished. A
// second-factor failure among the causes also names its status and seance
// in "zorv-second-factor" for the client's continuation.
core::ComPtr<host::ICallResponse> writeExceptionResponse(host::IResponseFactory* factory, const core::Exception& e);

// Called inside a catch handler: the answer of the failure being handled, as
// the site answers it. What the host must see is rethrown.
core::ComPtr<host::ICallResponse> answerCurrentFailure(FailureSite site, host::IResponseFactory* factory,
                                                       host::IHttpRequest* request, std::uint32_t method = 0);

}  // namespace zorvcore
