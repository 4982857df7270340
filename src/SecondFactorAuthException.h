// The failure of a second-factor authentication step.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Exception.h"

class SecondFactorAuthException : public core::Exception {
public:
    static constexpr core::Guid kKind = core::guid("2E7C4A91-5B3F-4D68-9A02-C8F1E6B4D753");
    SecondFactorAuthException(std::uint32_t code, const core::Guid& seanceId, const core::WString& text,
                              std::vector<core::WString> parameters = {})
        : core::Exception(kKind, text), code(code), seanceId(seanceId), text(text), parameters(std::move(parameters)) {}
    core::Exception* clone() const override { return new SecondFactorAuthException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

    std::uint32_t code;
    core::Guid seanceId;
    core::WString text;
    std::vector<core::WString> parameters;
};
