// The platform's reader of form uploads: request bodies of the type
// multipart/form-data, read into text fields and files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "core/Streams.h"
#include "core/Strings.h"

namespace host {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

// A file of a form: its content in an unnamed temporary file positioned at
// its start, the file name the client gave (may be empty) and the part's
// content type (empty when the part names none).
struct MultipartFile {
    ComPtr<core::IRandomAccessStream> file;
    WString fileName;
    WString contentType;
};

// What a form upload holds. A part with a file name is a file, every other
// part a text field (filename="" too makes a file). Names compare without
// regard to case. Every field is kept in the order of the body, so a lookup
// answers the first of a name given twice (values() has them all); of files
// of the same name the first is kept, the later ones are read and dropped. A
// part the body lacks is in neither map.
struct MultipartFormData {
    core::ParamMap fields;  // values decoded from UTF-8
    std::map<WString, MultipartFile, core::NoCaseLess> files;
};

// The bounds of a form upload; past one, parse raises
// MultipartFormException::kTooLarge.
struct MultipartFormLimits {
    std::uint64_t maxFileBytes = 1ull << 30;  // content of the files in all
    std::size_t maxFieldBytes = 1u << 20;     // content of one text field
    std::size_t maxFieldsBytes = 16u << 20;   // names and contents of the text fields in all
    std::size_t maxHeaderBytes = 16u << 10;   // the header block of one part, its blank line included
    std::size_t maxParts = 1000;              // parts in all
    std::size_t maxFiles = 100;               // files kept (each holds an open temporary file)
};

// A form upload that cannot be read: kMalformed for a body that is no form
// upload of its content type, kTooLarge for one past a bound. The code is
// the exception's error code too.
class MultipartFormException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("6D2CAFA5-537A-47D8-BA59-60605F083249");
    enum Code : std::int32_t { kMalformed = 1, kTooLarge = 2 };

    MultipartFormException(std::int32_t code, const WString& description)
        : core::Exception(kKind, description), code_(code) {
        setErrorCode(code);
    }
    std::int32_t code() const { return code_; }
    core::Exception* clone() const override { return new MultipartFormException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::int32_t code_;
};

// The process's reader of form uploads.
struct IMultipartFormParser : core::IUnknown {
    static constexpr Guid iid = core::guid("A760D570-66EE-4EC3-806D-ABCEECDA0D72");
    // Reads the body from its current position in blocks, with the content
    // type of the request (header id kHeaderContentType: "multipart/form-data;
    // boundary=..."). `result` is replaced only when the whole body is read;
    // a failure raises MultipartFormException.
    virtual void parse(MultipartFormData& result, core::IRandomAccessStream* body, const NString& contentType,
                       const MultipartFormLimits& limits) = 0;
    void parse(MultipartFormData& result, core::IRandomAccessStream* body, const NString& contentType) {
        parse(result, body, contentType, MultipartFormLimits{});
    }
};

// The process's reader of form uploads; null when the platform has none.
inline IMultipartFormParser* getMultipartFormParser() { return core::queryService<IMultipartFormParser>(); }

}  // namespace host
