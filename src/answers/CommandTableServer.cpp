/*
 * Answers a request without a command with kNotAcceptable if it has no infobase context, and
 * otherwise with kNotImplemented, by throwing.
 */
#include "answers/CommandTableServer.h"

namespace zorvcore {

void throwMissingCommand(zorv::IRequestContext* context) {
    if (!context->findInfoBaseContext())
        throw PontrelException(PontrelException::kNotAcceptable, context->getRequest());
    throwCommandNotImplemented(context);
}

void throwCommandNotImplemented(zorv::IRequestContext* context) {
    throw PontrelException(PontrelException::kNotImplemented, context->getRequest());
}

}  // namespace zorvcore
