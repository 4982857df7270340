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

namespace kebo {

// Makes data-object sources.
struct ISourceFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("A14C5AAB-BAFF-4000-AC77-7FC54DE6F0DB");
    static constexpr Guid clsid = core::guid("6421163A-6B31-41BE-A73C-B6421BC96D5A");
    virtual core::ComPtr<core::IUnknown> createSource(std::int32_t a, std::int32_t b, std::int32_t c) = 0;
};

// Builds the serialisation parent of a request from sources and parents.
struct IParentBuilder : core::IUnknown {
    static constexpr Guid iid = core::guid("ACC7A774-3A21-422E-A1E9-04CDABB8026B");
    static constexpr Guid clsid = core::guid("35746E65-6E93-4B2E-B770-E3714C89DB71");
    virtual void registerSource(const Guid& iid, core::IUnknown* source) = 0;
    virtual void setOption(std::int32_t option) = 0;
    virtual void setOwnParent(core::IUnknown* parent) = 0;
    virtual void setDefaultParent(core::IUnknown* parent) = 0;
    virtual core::ComPtr<core::IUnknown> getParent() = 0;
};

// The interface under which a request's own source is registered.
inline constexpr Guid kRequestSourceIid = core::guid("E5374AC1-011F-4236-93E6-BDD18E222D0A");

}  // namespace kebo
