// One request of a file-mode connection, and how it runs.
#pragma once
#include <cstdint>

#include "core/Guid.h"
#include "entry/ILocalInfoBaseContext.h"
#include "host/Answer.h"
#include "host/RequestJobTracker.h"

namespace zorvcore {

// One request of a local connection: the caller's, lent to the worker.
struct LocalRequestJob {
    std::uint32_t requestNumber = 0;
    Guid sessionId;
    core::ComPtr<ILocalInfoBaseContext> context;
    // The request belongs to a seance: the context is made ready for it on
    // the thread that runs the request, before the request.
    bool prepareForSession = false;
    // The connection the request came on, bound to the thread that runs it.
    core::ComPtr<core::IUnknown> connection;
    core::ComPtr<core::IUnknown> request;
    core::ComPtr<host::IResponseFactory> responseFactory;
    // The platform's tracker of the job (none when the platform has none).
    core::ComPtr<host::IRequestJobTracker> tracker;
    core::ComPtr<host::ICallResponse> result;
    // Released in the reverse order: result, tracker, response factory,
    // request, connection, context.
};

// Runs a job: the request goes to acceptRequest with a handler that lends
// it the local infobase. Never throws: every failure becomes the job's answer.
void runLocalRequestJob(LocalRequestJob& job) noexcept;

}  // namespace zorvcore
