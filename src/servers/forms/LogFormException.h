// The exception of the form server: a platform exception with the forms
// component's code of the failure, four texts of its record and a flag.
// Some codes mark the failure with a category, so that the platform treats
// it like the other failures of that category.
#pragma once
#include <array>
#include <cstdint>

#include "core/Exception.h"

namespace zorvcore {

using core::Guid;
using core::WString;

class LogFormException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("AFD2B550-0D52-4E03-B448-15ED68D87AC5");
    // Category 0 (codes -40 to -38 and -31 to -25) and its identifier.
    static constexpr std::size_t kCategory0 = 0;
    static constexpr Guid kCategory0Id = core::guid("F0A73ADB-F073-43BA-9BC9-B00ECC8938BD");
    // Category 11 (code -18) and its identifier.
    static constexpr std::size_t kCategory11 = 11;
    static constexpr Guid kCategory11Id = core::guid("AB1674DF-D2D4-4E38-B24D-FC5AC6CC7C9E");

    using Texts = std::array<WString, 4>;

    // Code 0, empty texts.
    explicit LogFormException(const WString& description, const core::ComPtr<core::IExceptionObject>& inner = nullptr);
    LogFormException(std::int32_t code, const WString& description, const core::ComPtr<core::IExceptionObject>& inner,
                     const Texts& texts);
    LogFormException(const LogFormException&) = default;
    LogFormException(LogFormException&&) noexcept = default;
    LogFormException& operator=(const LogFormException&) = default;
    LogFormException& operator=(LogFormException&&) noexcept = default;
    ~LogFormException() override = default;

    std::int32_t code() const { return code_; }
    const Texts& texts() const { return texts_; }
    bool flag() const { return flag_; }

    core::Exception* clone() const override { return new LogFormException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::int32_t code_;
    Texts texts_;
    bool flag_ = true;
};

}  // namespace zorvcore
