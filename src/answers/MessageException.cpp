/*
 * Looks up the text for a message code, then builds the exception and stores the code in it.
 */
#include "answers/MessageException.h"

#include "host/Services.h"

namespace zorvcore {

core::Exception makeMessageException(std::int32_t code, const core::WString& argument,
                                     const core::ComPtr<core::IExceptionObject>& inner) {
    core::WString text;
    // Without the service the exception is still made, with an empty text.
    if (auto* environment = core::queryService<host::IRuntimeEnvironment>())
        text = environment->getMessageText(code, argument);
    core::ExceptionCategories categories;
    core::Guid id = core::kNullGuid;
    // Other codes keep the null identifier and empty categories.
    if (code == 28) {
        categories.set(0);
        id = kMessageException28Id;
    }
    core::Exception e(kMessageExceptionKind, text, inner, id, categories, {});
    e.setErrorCode(code);
    return e;
}

}  // namespace zorvcore
