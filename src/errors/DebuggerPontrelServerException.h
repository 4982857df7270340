// The exception of the debugger relay and of session debugging: a code whose
// message comes from the module's bundle. It is also a component class, so
// that the platform can make it again from its brace-list form.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/ListSerializableException.h"
#include "core/ListStream.h"

namespace zorvbase {

using core::Guid;
using core::WString;

using core::IListSerializableException;

class DebuggerPontrelServerException : public core::Exception {
public:
    // The kind of the exception and its component class id.
    static constexpr Guid kKind = core::guid("FD1730AE-5B17-495D-925E-B33DADF84332");
    static constexpr Guid clsid = kKind;

    enum Code : std::uint32_t {
        kUnspecifiedError = 0,
        kDebuggerNotLoaded = 1,
        kModuleIdNotResolved = 2,
        kTargetIdNotSpecified = 3,
        kInfoBaseIdNotSpecified = 4,
        kInfoBaseNameNotSpecified = 5,
        kMeasureResultsNotSpecified = 6,
        kMeasureSeanceIdNotSpecified = 7,
        kDebuggingNotPermitted = 8,
    };

    // The message is the module's text of the code (empty from code 9 on).
    explicit DebuggerPontrelServerException(std::uint32_t code,
                                            const core::ComPtr<core::IExceptionObject>& cause = nullptr);
    DebuggerPontrelServerException(const DebuggerPontrelServerException&) = default;
    DebuggerPontrelServerException& operator=(const DebuggerPontrelServerException&) = default;
    ~DebuggerPontrelServerException() override = default;

    std::uint32_t code() const { return code_; }

    // The bundle key of a code; null from code 9 on.
    static const char* messageKey(std::uint32_t code);

    // A list: the core::Exception part, then the code (u32).
    void serialize(core::ListOutStream& out) const;
    // Reads what serialize wrote; whatever follows the code in the list is skipped.
    void deserialize(core::ListInStream& in);

    core::Exception* clone() const override { return new DebuggerPontrelServerException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    friend class DebuggerPontrelServerExceptionObject;
    // Code 0 and an empty message, to be filled by deserialize.
    DebuggerPontrelServerException();

    std::uint32_t code_ = 0;
};

// The instance creator of the class: refuses aggregation; the object answers
// core::IExceptionObject and IListSerializableException.
core::Result createDebuggerPontrelServerException(core::IUnknown* outer, const Guid& iid, void** out);

}  // namespace zorvbase
