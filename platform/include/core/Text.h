// Texts of the platform: a text output stream over a byte stream, in an
// encoding and with a line separator, and a text manager that gives a text
// line by line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Streams.h"
#include "core/Strings.h"

namespace core {

// The platform's names of text encodings: the encoding enumeration's terms
// (compared without regard to case), and the code pages of locales.
struct EncodingTerm {
    const char16_t* english;
    const char16_t* russian;
};
inline constexpr EncodingTerm kTextFileFormatUTF16ValTerm{u"UTF16", u"UTF16"};
inline constexpr EncodingTerm kTextFileFormatUTF8ValTerm{u"UTF8", u"UTF8"};
inline constexpr EncodingTerm kTextFileFormatANSIValTerm{u"ANSI", u"ANSI"};
inline constexpr EncodingTerm kTextFileFormatOEMValTerm{u"OEM", u"OEM"};
inline constexpr EncodingTerm kTextFileFormatSystemValTerm{u"System", u"Системная"};
// The term's text in a language (0 English, 1 Russian).
inline WString encodingTermText(const EncodingTerm& term, std::uint32_t language) {
    return WString(language == 1 ? term.russian : term.english);
}
inline constexpr std::string_view kUtf16EncodingName = "UTF-16";
// The Windows ANSI and the OEM code page of a locale ("ru_RU": "windows-1251"
// and "cp866"); an empty or unknown locale has those of en_US
// ("windows-1252", "cp437"). The system locale is en_US.
NString ansiCodePage(const WString& locale);
NString oemCodePage(const WString& locale);
WString systemLocaleName();
// Whether the platform converts texts of the encoding (a name iconv knows).
bool isKnownEncoding(std::string_view encoding);

class TextEncoder;

// Writes texts into a stream in an encoding ("utf-8", "UTF-16" — little
// endian after a byte-order mark —, or a code page such as "windows-1251";
// an unknown one raises IllegalArgumentException), every line end (LF,
// CR LF or a lone CR) written as the separator. A character the code page
// lacks is written as "?". `flag` is kept for callers that pass it: UTF-8
// is written without a byte-order mark either way.
class OutputFileStream {
public:
    OutputFileStream(IRandomAccessStream* stream, std::string_view encoding, bool flag,
                     std::string_view lineSeparator = kDefaultLineSeparator);
    OutputFileStream(const OutputFileStream&) = delete;
    OutputFileStream& operator=(const OutputFileStream&) = delete;

    ~OutputFileStream();

    void write(const WString& text);

private:
    ComPtr<IRandomAccessStream> stream_;
    WString separator_;
    std::unique_ptr<TextEncoder> encoder_;  // null for UTF-8 and UTF-16
    bool utf16_ = false;
    bool markPending_ = false;  // UTF-16: the byte-order mark goes before the first write
    bool pendingCr_ = false;    // a CR was the last character written: an LF after it ends the same line
};

// Reads a whole text from a stream's current position in an encoding. With
// `detectMark` a byte-order mark (UTF-8, UTF-16 LE or BE) overrides the
// encoding given; the mark is never part of the text. Every line end of
// the file (CR LF, LF or CR) becomes the separator; `lineSeparator` "\n"
// gives LF. Bytes invalid in the encoding become U+FFFD. An unknown
// encoding raises IllegalArgumentException; a text over `maxBytes` raises
// IllegalArgumentException as well.
class InputFileStream {
public:
    InputFileStream(IRandomAccessStream* stream, std::string_view encoding, bool detectMark,
                    std::string_view lineSeparator = kDefaultLineSeparator);
    InputFileStream(const InputFileStream&) = delete;
    InputFileStream& operator=(const InputFileStream&) = delete;

    WString readAll(std::uint64_t maxBytes = std::uint64_t(1) << 30);
    // Reads line by line up to the end or the first empty line, joining the
    // lines without separators (request bodies of fields).
    WString readUntilEmptyLine(std::uint64_t maxBytes = std::uint64_t(1) << 30);
    // The encoding the text was read in (after readAll: the mark's when it found one).
    const NString& encoding() const { return encoding_; }

private:
    WString read(std::uint64_t maxBytes, bool untilEmptyLine);

    ComPtr<IRandomAccessStream> stream_;
    NString encoding_;
    WString separator_;
    bool detectMark_;
};

// A text split into lines, numbered from 1; each line keeps its line end.
class TextManager {
public:
    void setText(const WString& text);
    std::size_t getLineCount() const { return lines_.size(); }
    // The line with its end (LF, or CR LF); false when there is no such line (0 included).
    bool getLine(std::size_t number, WString& line) const;

private:
    std::vector<WString> lines_;
};

}  // namespace core
