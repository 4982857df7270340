/*
 * Returns the not-found exception by value; nothing is raised until the caller throws it.
 */
#include "servers/eds/ExternalDataSourceNotFound.h"

namespace zorvcore {

core::EDBException throwExternalDataSourceNotFound(const core::WString& message, const core::WString& sourceName) {
    return core::EDBException::notFound(message, sourceName);
}

}  // namespace zorvcore
