// The platform's exception of external data sources: a failure of a source,
// with the source's error code and name.
#pragma once
#include <cstdint>

#include "core/Exception.h"

namespace core {

class EDBException : public Exception {
public:
    static constexpr Guid kKind = guid("BF6DA546-6ED5-425A-AF77-2B7D03FBA6BC");
    // The second id of a source that is not found.
    static constexpr Guid kNotFoundId = guid("AB1674DF-D2D4-4E38-B24D-FC5AC6CC7C9E");
    // The error code of a source that is not found.
    static constexpr std::uint32_t kNotFound = 6;
    // The exception category of external data sources.
    static constexpr std::size_t kCategory = 13;

    static ExceptionCategories categories() {
        ExceptionCategories bits;
        bits.set(kCategory);
        return bits;
    }

    EDBException(const Guid& kind, const WString& description, const ComPtr<IExceptionObject>& inner = nullptr,
                 const Guid& id = kNullGuid, const ExceptionCategories& categories = {}, const WString& details = {})
        : Exception(kind, description, inner, id, categories, details) {}

    // The source with `sourceName` is not found (error code 6).
    static EDBException notFound(const WString& description, const WString& sourceName) {
        EDBException e(kKind, description, nullptr, kNotFoundId, categories(), {});
        e.setSourceError(kNotFound, sourceName);
        return e;
    }

    void setSourceError(std::uint32_t code, const WString& sourceName) {
        code_ = code;
        sourceName_ = sourceName;
        setErrorCode(static_cast<std::int32_t>(code));
    }
    std::uint32_t code() const { return code_; }
    const WString& sourceName() const { return sourceName_; }

    Exception* clone() const override { return new EDBException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::uint32_t code_ = 0;
    WString sourceName_;
};

}  // namespace core
