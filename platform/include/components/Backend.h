// Exception types of the session back end and of the application server's
// remote interface, as the request road tells them apart.
#pragma once
#include <cstdint>

#include "core/Exception.h"

namespace backend {

using core::Guid;
using core::WString;

// A back-end exception with a numeric code.
template <const Guid& Kind>
class CodedException : public core::Exception {
public:
    CodedException(std::int32_t code, const WString& description = {},
                   const core::ComPtr<core::IExceptionObject>& inner = nullptr)
        : core::Exception(Kind, description, inner), code_(code) {
        setErrorCode(code);
    }
    std::int32_t code() const { return code_; }

private:
    std::int32_t code_;
};

inline constexpr Guid kInfoBaseExceptionKind = core::guid("A1C3E5F7-0B2D-4F61-8A3C-5E7091B2D4F6");
inline constexpr Guid kDataBaseExceptionKind = core::guid("B2D4F608-1C3E-4072-9B4D-6F8102C3E507");
inline constexpr Guid kSeanceContextExceptionKind = core::guid("C3E50719-2D4F-4183-AC5E-709213D4F618");
inline constexpr Guid kRemoteBrokenExceptionKind = core::guid("D4F6182A-3E50-4294-BD6F-8103A4E50729");
inline constexpr Guid kRemoteInterfaceExceptionKind = core::guid("E507293B-4F61-43A5-8E70-9214B5F6183A");
inline constexpr Guid kBadServerContextExceptionKind = core::guid("F6183A4C-5072-44B6-9F81-A325C607294B");
inline constexpr Guid kConfigMngrExceptionKind = core::guid("07294B5D-6183-45C7-A092-B436D7183A5C");
inline constexpr Guid kStackOverflowExceptionKind = core::guid("183A5C6E-7294-46D8-B1A3-C547E8294B6D");
inline constexpr Guid kDBDataExceptionKind = core::guid("3E8C1A47-95D2-4B6F-A0E3-7C29D4F815B6");
inline constexpr Guid kPredefinedDataExceptionKind = core::guid("5A1F7D92-C34E-48B0-9D6A-E2B8047C3F19");
inline constexpr Guid kFOExceptionKind = core::guid("8D04B6E3-71A9-4C25-B8F7-19E5C3A26D40");

#define BACKEND_CODED_EXCEPTION(Name, Kind)                                          \
    class Name : public CodedException<Kind> {                                       \
    public:                                                                          \
        using CodedException<Kind>::CodedException;                                  \
        core::Exception* clone() const override { return new Name(*this); }          \
        [[noreturn]] void raise() const override { throw *this; }                    \
    };

// Failures of the infobase (codes such as 7 "not available", 18 "user cannot be set").
BACKEND_CODED_EXCEPTION(InfoBaseException, kInfoBaseExceptionKind)
// Failures of the database under the infobase.
BACKEND_CODED_EXCEPTION(DataBaseException, kDataBaseExceptionKind)
// Failures of the seance context (for example 5: no such parameter; an unknown seance).
BACKEND_CODED_EXCEPTION(SeanceContextException, kSeanceContextExceptionKind)
// The application server's remote interface failed.
BACKEND_CODED_EXCEPTION(RemoteInterfaceException, kRemoteInterfaceExceptionKind)
// Failures of the configuration manager.
BACKEND_CODED_EXCEPTION(ConfigMngrException, kConfigMngrExceptionKind)
// Failures of reading or writing the data of the infobase's objects.
BACKEND_CODED_EXCEPTION(DBDataException, kDBDataExceptionKind)
// Failures of the predefined data of the configuration.
BACKEND_CODED_EXCEPTION(PredefinedDataException, kPredefinedDataExceptionKind)
// Failures of the form objects of the application.
BACKEND_CODED_EXCEPTION(FOException, kFOExceptionKind)
#undef BACKEND_CODED_EXCEPTION

// A refused connection of an external data processor or report; its text
// comes from the external-object text service, and its flag is 1.
inline constexpr Guid kExtMDExceptionKind = core::guid("7B7DBCA2-9D4C-40EE-B919-F0BF60FA173D");
class ExtMDException : public core::Exception {
public:
    ExtMDException(const WString& description, const core::ComPtr<core::IExceptionObject>& inner = nullptr,
                   std::int32_t flag = 1)
        : core::Exception(kExtMDExceptionKind, description, inner), flag_(flag) {}
    std::int32_t flag() const { return flag_; }
    core::Exception* clone() const override { return new ExtMDException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::int32_t flag_;
};

// The connection to the session back end is broken.
class RemoteBrokenException : public core::Exception {
public:
    explicit RemoteBrokenException(const WString& description = {}) : core::Exception(kRemoteBrokenExceptionKind, description) {}
    core::Exception* clone() const override { return new RemoteBrokenException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// The server context of the call is not valid.
class BadServerContextException : public core::Exception {
public:
    explicit BadServerContextException(const WString& description = {})
        : core::Exception(kBadServerContextExceptionKind, description) {}
    core::Exception* clone() const override { return new BadServerContextException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

}  // namespace backend

namespace core {
// The stack of the thread was exhausted.
class StackOverflowException : public Exception {
public:
    explicit StackOverflowException(const WString& description = {}) : Exception(backend::kStackOverflowExceptionKind, description) {}
    Exception* clone() const override { return new StackOverflowException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};
}  // namespace core
