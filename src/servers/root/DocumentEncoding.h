// The text encodings that opening and saving documents choose: by the
// platform's encoding term, by a code, by the locale's code pages.
#pragma once
#include <cstdint>

#include "core/Strings.h"
#include "host/Http.h"

namespace zorvcore {

// Encoding codes: UTF-16 1, UTF-8 2, ANSI 4, OEM 8, the system's 16; 0 none.
enum DocumentEncodingCode : std::uint32_t {
    kEncodingNone = 0,
    kEncodingUtf16 = 1,
    kEncodingUtf8 = 2,
    kEncodingAnsi = 4,
    kEncodingOem = 8,
    kEncodingSystem = 16,
};

// The code of a platform encoding term (compared without regard to case, in
// language 0); kEncodingNone for another text.
std::uint32_t encodingCodeOfTerm(const core::WString& text);

// The locale of a request's field, every "-" made "_"; the system locale when empty.
core::WString documentLocale(const core::WString& field);

// The encoding of a code: UTF-16, UTF-8, the locale's ANSI (4 and 16) or
// OEM code page; kEncodingNone gives `encodingName` when it is not empty;
// anything else `initial`.
core::NString encodingOfCode(std::uint32_t code, const core::WString& locale, const core::NString& initial,
                             const core::WString& encodingName);

// PontrelException 400 for an encoding the platform cannot convert.
void requireKnownEncoding(const core::NString& encoding, host::IHttpRequest* request);

}  // namespace zorvcore
