/*
 * Builds the form server's exception: the code is mapped to a category bit and identifier while
 * the platform base is being constructed.
 */
#include "servers/forms/LogFormException.h"

namespace zorvcore {
namespace {

struct Category {
    core::ExceptionCategories bits;
    Guid id;
};

// Both ranges are inclusive: -39 and -25 give category 0, while -34 and 0 fall outside and keep
// empty bits with the null id.
Category categoryOf(std::int32_t code) {
    Category category{{}, core::kNullGuid};
    if ((code >= -40 && code <= -38) || (code >= -31 && code <= -25)) {
        category.bits.set(LogFormException::kCategory0);
        category.id = LogFormException::kCategory0Id;
    } else if (code == -18) {
        category.bits.set(LogFormException::kCategory11);
        category.id = LogFormException::kCategory11Id;
    }
    return category;
}

}  // namespace

LogFormException::LogFormException(const WString& description, const core::ComPtr<core::IExceptionObject>& inner)
    : LogFormException(0, description, inner, {}) {}

LogFormException::LogFormException(std::int32_t code, const WString& description,
                                   const core::ComPtr<core::IExceptionObject>& inner, const Texts& texts)
    : core::Exception(kKind, description, inner, categoryOf(code).id, categoryOf(code).bits, {}),
      code_(code),
      texts_(texts) {
    // The base needs the code too: decideCatch reads errorCode(), not code().
    setErrorCode(code);
}

}  // namespace zorvcore
