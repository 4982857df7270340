// The data-object (Kebo) component: its exception type and message service.
#pragma once
#include <cstdint>

#include "components/Xml.h"
#include "core/Exception.h"

namespace kebo {

using core::Guid;
using core::WString;

struct IKeboMessageService : core::IUnknown {
    static constexpr Guid iid = core::guid("AFB37C0D-157B-4A88-8A65-C2D4F917613A");
    static constexpr Guid clsid = core::guid("7C138DD4-F437-4217-94C8-AD31D5F5DD24");
    virtual WString describePosition(xml2::IXmlReader* reader, std::int32_t position) = 0;
    virtual WString formatMessage(std::int32_t code, const WString& description) = 0;
};

class KeboException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("5372CAA7-07B9-4767-9776-53B510236D93");
    KeboException(std::int32_t code, const WString& message, const core::ComPtr<core::IExceptionObject>& cause = nullptr)
        : core::Exception(kKind, message, cause), code_(code) {
        setErrorCode(code);
    }
    std::int32_t code() const { return code_; }
    core::Exception* clone() const override { return new KeboException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::int32_t code_;
};

}  // namespace kebo
