/*
 * Chooses a default handler by request method.
 */
#include "servers/files/FileServerDispatch.h"

namespace zorvcore {

void dispatchWithDefault(zorv::IRequestContext* context, FileDefaultHandler get, FileDefaultHandler post) {
    host::IHttpRequest* request = context->getRequest();
    const std::uint32_t method = request->getMethod();
    if (method == host::kMethodGet) return get(context);
    // The POST handler may be null; such a server's POST falls through to the exception, as a PUT
    // does.
    if (method == host::kMethodPost && post) return post(context);
    throw PontrelException(PontrelException::kMethodNotAllowed, request);
}

}  // namespace zorvcore
