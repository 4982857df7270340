// The data-object (Kebo) component: its exception type and message service.
#pragma once
#include <cstdint>

#include "components/Xml.h"
#include "core/Exception.h"
#include "core/Version.h"

namespace kebo {

using core::Guid;
using core::WString;

struct IKeboMessageService : core::IUnknown {
    static constexpr Guid iid = core::guid("AFB37C0D-157B-4A88-8A65-C2D4F917613A");
    static constexpr Guid clsid = core::guid("7C138DD4-F437-4217-94C8-AD31D5F5DD24");
    virtual WString describePosition(xml2::IXmlReader* reader, std::int32_t position) = 0;
    virtual WString formatMessage(std::int32_t code, const WString& description) = 0;
};

// Codes of KeboException.
enum KeboErrorCode : std::int32_t {
    kValueNotReadable = 11,  // a value or document cannot be read
    kValueNotWritable = 12,  // a value cannot be written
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

// The data-object type factory: types by namespace path and name.
struct IKeboTypeFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("20C9437B-A4FF-46F6-8C5B-AEE74FEF0C9A");
    // Whether the type is known; its id when it is.
    virtual bool findType(const WString& namespacePath, const WString& name, Guid& typeId) = 0;
};

// An object that holds a type factory (readers and writers of the stream service).
struct ITypeFactoryHolder : core::IUnknown {
    static constexpr Guid iid = core::guid("3B7D9E21-4C6A-4F85-9A13-E8C2B5D0F647");
    virtual core::ComPtr<IKeboTypeFactory> getTypeFactory() = 0;
};

// A data-object source that carries a type factory (readers and writers).
struct IFactorySource : core::IUnknown {
    static constexpr Guid iid = core::guid("AFDC5102-718B-4CFE-BBC8-751C4CE4B548");
    virtual core::ComPtr<ITypeFactoryHolder> getTypeFactoryHolder() = 0;
};

// A further interface of a factory source that a serialisation context keeps.
inline constexpr Guid kFactorySourceExtraIid = core::guid("052842B4-BE2B-4293-B13A-7217B65145A0");

// The data-object factory of values.
struct IKeboFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("29FB4B37-2C8A-4D6E-9133-92FB6EB7E40F");
    virtual core::ComPtr<ITypeFactoryHolder> getTypeSystem() = 0;
};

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

namespace kebo {

// What a data-object serializer asks of its context: the factories by
// interface id and the version of the data.
struct IKeboSerializationContext : core::IUnknown {
    static constexpr Guid iid = core::guid("26095DA4-93EB-472F-A4F9-C5F5326BDC92");
    virtual std::int32_t kind() = 0;  // 1
    virtual core::IUnknown* getHelperObject() = 0;
    virtual core::IUnknown* findInterface(const Guid& iid) = 0;
    virtual void getVersion(core::Version& version, bool fallBackToCurrent) = 0;
};

inline constexpr Guid kHelperObjectClsid = core::guid("2235C5A4-C576-47E6-8734-26567236BBEF");
inline constexpr Guid kHelperObjectIid = core::guid("6D9ABCC3-D0A2-4A4E-BCDD-CFEC3DC6DF88");

}  // namespace kebo
