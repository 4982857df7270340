/*
 * Builds, writes and reads back an exception that carries a numeric code beside the usual
 * core::Exception fields. The code selects a bundle key, and the text under that key becomes the
 * description at construction. Serializing writes the base fields, with the causes nested inside
 * them, and then the code; deserializing reads the same order and replaces the whole state at the
 * end. A counted component object wraps one such exception, so that it can be created by class id
 * empty and then filled from a list.
 */
#include "errors/DebuggerPontrelServerException.h"

#include <array>

#include "errors/ExceptionReport.h"
#include "module/ComponentGlue.h"
#include "module/ZorvModule.h"

namespace zorvbase {

namespace {

// Indexed by the code, so the order must follow the enum Code: 8 gives the DEBUGGINGNOTPERMITTED
// key, while 9 is past the end and has none.
constexpr std::array<const char*, 9> kMessageKeys = {
    "IDS_ERR_DEBUGZORV_UNSPECIFIEDERROR",
    "IDS_ERR_DEBUGZORV_DEBUGGERNOTLOADED",
    "IDS_ERR_DEBUGZORV_EMODULEIDNOTRESOLVED",
    "IDS_ERR_DEBUGZORV_TARGETIDNOTSPECIFIED",
    "IDS_ERR_DEBUGZORV_INFOBASEIDNOTSPECIFIED",
    "IDS_ERR_DEBUGZORV_INFOBASENAMENOTSPECIFIED",
    "IDS_ERR_DEBUGZORV_MEASURERESULTSNOTSPECIFIED",
    "IDS_ERR_DEBUGZORV_MEASURESEANCEIDNOTSPECIFIED",
    "IDS_ERR_DEBUGZORV_DEBUGGINGNOTPERMITTED",
};

// Causes deeper than this are neither written nor read: a chain is kept
// finite, and reading cannot exhaust the stack.
constexpr int kMaxCauseDepth = 64;

WString messageOf(std::uint32_t code) {
    const char* key = DebuggerPontrelServerException::messageKey(code);
    return key ? core::load_wstring(zorvcore::moduleBundle(), key) : WString();
}

// The core::Exception part: {kind, description, id, categories, details,
// error code, {the cause's part, or nothing}}.
void writeExceptionPart(core::ListOutStream& out, const core::Exception& e, int depth) {
    out.beginList();
    out.writeGuid(e.kind());
    out.writeString(e.description());
    out.writeGuid(e.id());
    out.writeU64(e.categories().to_ullong());
    out.writeString(e.details());
    out.writeI32(e.errorCode());
    // This list is written even without a cause, because the reader opens it unconditionally and
    // tests whether it is empty.
    out.beginList();
    // The outermost exception has depth 0, so at most 64 causes follow it; the one at depth 64
    // gets an empty cause list.
    if (e.inner() && depth < kMaxCauseDepth) writeExceptionPart(out, e.inner()->exception(), depth + 1);
    out.endList();
    out.endList();
}

// A cause is read back as a core::Exception of its kind: its own class is
// not known here.
core::Exception readExceptionPart(core::ListInStream& in, int depth) {
    // The reads must keep the order of writeExceptionPart, since the fields carry no names.
    in.beginList();
    const Guid kind = in.readGuid();
    const WString description = in.readString();
    const Guid id = in.readGuid();
    const core::ExceptionCategories categories(in.readU64());
    const WString details = in.readString();
    const std::int32_t errorCode = in.readI32();
    core::ComPtr<core::IExceptionObject> cause;
    in.beginList();
    if (!in.atListEnd() && depth < kMaxCauseDepth) cause = readExceptionPart(in, depth + 1).exceptionObject();
    in.endList();
    in.endList();
    // The constructor takes no error code, so it is set separately.
    core::Exception e(kind, description, cause, id, categories, details);
    e.setErrorCode(errorCode);
    return e;
}

}  // namespace

DebuggerPontrelServerException::DebuggerPontrelServerException(std::uint32_t code,
                                                               const core::ComPtr<core::IExceptionObject>& cause)
    : core::Exception(kKind, messageOf(code), cause, core::kNullGuid, {}, {}), code_(code) {}

DebuggerPontrelServerException::DebuggerPontrelServerException() : core::Exception(kKind, WString()) {}

const char* DebuggerPontrelServerException::messageKey(std::uint32_t code) {
    return code < kMessageKeys.size() ? kMessageKeys[code] : nullptr;
}

void DebuggerPontrelServerException::serialize(core::ListOutStream& out) const {
    out.beginList();
    writeExceptionPart(out, *this, 0);
    out.writeU32(code_);
    out.endList();
}

// Everything is read before anything changes: a malformed list raises and
// leaves the exception as it was.
void DebuggerPontrelServerException::deserialize(core::ListInStream& in) {
    in.beginList();
    const core::Exception base = readExceptionPart(in, 0);
    const std::uint32_t code = in.readU32();
    in.endList();
    // Assigns the base part only. The kind read from the list is dropped in favour of kKind, and
    // the description stays as it was written instead of being loaded again for the code.
    static_cast<core::Exception&>(*this) =
        core::Exception(kKind, base.description(), base.inner(), base.id(), base.categories(), base.details());
    setErrorCode(base.errorCode());
    code_ = code;
}

// The component object over one exception.
class DebuggerPontrelServerExceptionObject final
    : public zorvcore::CountedObject<core::IExceptionObject, IListSerializableException> {
public:
    const core::Exception& exception() const override { return exception_; }
    // Throws a copy, so the exception in flight does not depend on this object's lifetime.
    [[noreturn]] void raise() const override { exception_.raise(); }
    void serialize(core::ListOutStream& out) const override { exception_.serialize(out); }
    void deserialize(core::ListInStream& in) override { exception_.deserialize(in); }

private:
    // Starts with code 0 and an empty message until deserialize fills it.
    DebuggerPontrelServerException exception_;
};

core::Result createDebuggerPontrelServerException(core::IUnknown* outer, const Guid& iid, void** out) {
    return zorvcore::createNotAggregatable<DebuggerPontrelServerExceptionObject>(outer, iid, out);
}

}  // namespace zorvbase

ZORV_CLASS_RECORD(debuggerPontrelServerException, &zorvbase::DebuggerPontrelServerException::clsid,
                  &zorvbase::createDebuggerPontrelServerException, core::kClassKindCounted)
