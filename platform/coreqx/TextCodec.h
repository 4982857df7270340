// Conversions between the platform's UTF-16 texts and the bytes of an
// encoding, through iconv. Each converter keeps its own iconv state: one
// per stream, used by one thread at a time.
#pragma once
#include <string>
#include <string_view>

#include "core/Strings.h"

namespace core {

// The name iconv knows an encoding by: the platform's "UTF-16" is little
// endian; other names stand as given. Empty for a name the platform does
// not take (empty, or with iconv's "//" options).
std::string iconv_encoding_name(std::string_view encoding);

// UTF-16 text into the bytes of an encoding; a character the encoding lacks
// (a lone surrogate included) becomes "?".
class TextEncoder {
public:
    // An encoding iconv does not know raises IllegalArgumentException.
    explicit TextEncoder(std::string_view encoding);
    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;

    // Appends the bytes of the text; the encoding's shift state is back at
    // its start afterwards.
    void encode(std::u16string_view text, std::string& out);

private:
    void* converter_;
    std::string questionMark_;  // "?" in the encoding
};

// Bytes of an encoding into UTF-16 text, block by block: a sequence split
// between blocks is joined, bytes invalid in the encoding become U+FFFD.
class TextDecoder {
public:
    // An encoding iconv does not know raises IllegalArgumentException.
    explicit TextDecoder(std::string_view encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Appends the text of the bytes; `last`: no bytes follow, so an
    // unfinished sequence at the end is invalid.
    void decode(std::string_view bytes, bool last, WString& out);

private:
    void* converter_;
    std::size_t unit_;      // the bytes skipped past an invalid sequence
    std::string pending_;  // the start of a sequence the next block ends
};

}  // namespace core
