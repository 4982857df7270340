/*
 * Wraps iconv in two converters with little-endian UTF-16 on one side and a named encoding on the
 * other, replacing what cannot be converted instead of failing. Both loop over a fixed buffer:
 * output is saved after each iconv call, a full buffer means another round, and bad input is
 * skipped and replaced. The encoder takes a complete text per call. The decoder takes blocks and
 * carries an unfinished tail to the next call, so its caller has to finish with `last` set.
 */
#include "TextCodec.h"

#include <iconv.h>

#include <cerrno>

#include "core/Exception.h"

namespace core {

namespace {

constexpr const char* kUtf16Le = "UTF-16LE";
constexpr std::size_t kBufferSize = 8192;
// An unfinished sequence longer than this is taken as invalid: no encoding's
// character is that long, and a block never waits on an unbounded tail.
constexpr std::size_t kMaxPending = 16;

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

iconv_t openConverter(const std::string& to, const std::string& from) {
    // An empty name is how iconv_encoding_name reports a refusal. It must not reach iconv_open,
    // where glibc takes it for the charset of the current locale.
    if (to.empty() || from.empty()) throw IllegalArgumentException("core", __LINE__, __FILE__, "encoding is known");
    const iconv_t converter = iconv_open(to.c_str(), from.c_str());
    if (converter == kNoConverter) throw IllegalArgumentException("core", __LINE__, __FILE__, "encoding is known");
    return converter;
}

// Builds the bytes by shifts, so they fit the UTF-16LE converter on a machine of any byte order:
// 0x20AC becomes AC 20.
std::string littleEndianBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

void appendLittleEndian(const char* bytes, std::size_t size, WString& out) {
    for (std::size_t i = 0; i + 1 < size; i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

bool isHighSurrogate(unsigned value) { return value >= 0xD800 && value <= 0xDBFF; }
bool isLowSurrogate(unsigned value) { return value >= 0xDC00 && value <= 0xDFFF; }

// The code unit at a byte offset of little-endian UTF-16 bytes.
unsigned unitAt(const char* bytes) {
    return static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
}

// The bytes of an invalid sequence of an encoding that are skipped: the
// size of its code unit.
std::size_t unitSize(const std::string& name) {
    auto startsWith = [&](std::string_view prefix) {
        return name.size() >= prefix.size() && compareNoCase(std::string_view(name).substr(0, prefix.size()), prefix) == 0;
    };
    // Prefixes cover the variants, so "utf-16be" gives 2. Skipping a single byte there would leave
    // the rest of the text out of step with its code units.
    if (startsWith("UTF-32") || startsWith("UTF32") || startsWith("UCS-4") || startsWith("UCS4")) return 4;
    if (startsWith("UTF-16") || startsWith("UTF16") || startsWith("UCS-2") || startsWith("UCS2")) return 2;
    return 1;
}

}  // namespace

std::string iconv_encoding_name(std::string_view encoding) {
    if (encoding.empty() || encoding.size() > 64) return {};
    // Besides the slash, this refuses blanks and control characters; a NUL would cut the name
    // short in c_str().
    for (const char c : encoding)
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) <= ' ') return {};
    // The name with an explicit byte order keeps iconv from adding a mark of its own, which leaves
    // marks to the streams.
    if (compareNoCase(encoding, std::string_view("UTF-16")) == 0) return kUtf16Le;
    return std::string(encoding);
}

TextEncoder::TextEncoder(std::string_view encoding)
    : converter_(openConverter(iconv_encoding_name(encoding), kUtf16Le)) {
    std::string mark;
    // questionMark_ is still empty during this call, so an encoding without "?" yields no bytes
    // and the plain ASCII one is used.
    encode(u"?", mark);
    questionMark_ = mark.empty() ? "?" : mark;
}

TextEncoder::~TextEncoder() { iconv_close(static_cast<iconv_t>(converter_)); }

void TextEncoder::encode(std::u16string_view text, std::string& out) {
    const iconv_t converter = static_cast<iconv_t>(converter_);
    std::string input = littleEndianBytes(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[kBufferSize];
    for (;;) {
        char* next = buffer;
        std::size_t outLeft = sizeof buffer;
        // With no input left, the null arguments ask iconv for the bytes that return to the
        // initial shift state.
        const std::size_t result = inLeft ? iconv(converter, &in, &inLeft, &next, &outLeft)
                                          : iconv(converter, nullptr, nullptr, &next, &outLeft);
        // errno is read before the append below, which could change it.
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        // The buffer was just emptied into `out`, and iconv has advanced `in` past what it
        // converted, so the next round simply goes on.
        if (error == E2BIG) continue;
        if (error == EILSEQ || error == EINVAL) {
            // A character the encoding lacks, a lone surrogate, or a high
            // surrogate at the end: one "?" for the character.
            std::size_t skip = 2;
            // A valid pair the encoding lacks is one character: U+1F600 (D83D DE00) into
            // windows-1252 skips 4 bytes and gives one "?", not two.
            if (inLeft >= 4 && isHighSurrogate(unitAt(in)) && isLowSurrogate(unitAt(in + 2))) skip = 4;
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
            out += questionMark_;
            continue;
        }
        if (error) throw IllegalStateException("core", __LINE__, __FILE__, "iconv converts");
        // A null `in` records that the closing round has run. An empty text also takes this way
        // out.
        if (inLeft == 0 && in == nullptr) break;
        if (inLeft == 0) in = nullptr;  // the next round writes what returns the shift state to its start
    }
}

TextDecoder::TextDecoder(std::string_view encoding)
    : converter_(openConverter(kUtf16Le, iconv_encoding_name(encoding))), unit_(unitSize(std::string(encoding))) {}

TextDecoder::~TextDecoder() { iconv_close(static_cast<iconv_t>(converter_)); }

void TextDecoder::decode(std::string_view bytes, bool last, WString& out) {
    const iconv_t converter = static_cast<iconv_t>(converter_);
    // The kept tail goes in front of the new bytes. The clear() is needed because a moved-from
    // string has unspecified content.
    std::string input = std::move(pending_);
    pending_.clear();
    input.append(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[kBufferSize];
    while (inLeft > 0) {
        char* next = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter, &in, &inLeft, &next, &outLeft);
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        appendLittleEndian(buffer, static_cast<std::size_t>(next - buffer), out);
        if (!error || error == E2BIG) continue;
        // A sequence cut by the block's end waits here: E2 82 is kept, and AC at the start of the
        // next block completes U+20AC.
        if (error == EINVAL && !last && inLeft <= kMaxPending) {
            pending_.assign(in, inLeft);
            return;
        }
        if (error != EILSEQ && error != EINVAL) throw IllegalStateException("core", __LINE__, __FILE__, "iconv converts");
        out.push_back(u'\uFFFD');
        // An unfinished tail at the end of the text becomes one U+FFFD as a whole; elsewhere one
        // code unit is skipped and decoding tries again from there.
        const std::size_t skip = std::min(error == EINVAL && last ? inLeft : unit_, inLeft);
        in += skip;
        inLeft -= skip;
    }
    // Back to the initial shift state, so the same decoder can start another text.
    if (last) iconv(converter, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace core
