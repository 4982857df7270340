/*
 * Converts between the encoded bytes of a stream and UTF-16 text, and names the Windows code pages
 * of a locale. Writing first replaces line ends with the stream's separator, then encodes by the
 * path chosen at construction: UTF-8, little-endian UTF-16, or a TextEncoder. Reading fetches
 * blocks, lets a byte-order mark override the encoding if asked, decodes, then either replaces
 * line ends or joins lines up to an empty one. Both directions carry a CR flag, so a CR LF split
 * between two pieces still counts as one line end. A separate class cuts a text into lines for
 * lookup by number.
 */
#include "core/Text.h"

#include "TextCodec.h"
#include "core/Exception.h"

namespace core {

namespace {

constexpr std::size_t kReadBlockSize = 64 * 1024;
constexpr char16_t kByteOrderMark = 0xFEFF;

bool isUtf8(std::string_view encoding) {
    return compareNoCase(encoding, std::string_view("utf-8")) == 0 || compareNoCase(encoding, std::string_view("utf8")) == 0;
}

// Appends the text with every line end (CR LF, LF or a lone CR) as the
// separator. `pendingCr`: the character before the text was a CR, so an LF
// that starts it ends the same line.
void appendWithSeparators(std::u16string_view text, std::u16string_view separator, bool& pendingCr, WString& out) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\n' && c != u'\r') {
            pendingCr = false;
            continue;
        }
        // For the LF of a CR LF, start already equals i, so this appends nothing. "a\r\nb"
        // therefore gives "a", one separator, then "b", while "\n\r" gives two separators.
        out.append(text.substr(start, i - start));
        start = i + 1;
        if (c == u'\n' && pendingCr) {
            pendingCr = false;  // the LF of a CR LF already written
            continue;
        }
        out.append(separator);
        pendingCr = c == u'\r';
    }
    out.append(text.substr(start));
}

// Appends the characters of the lines up to the first empty line, without
// their line ends; true once an empty line ended the text.
struct LineJoiner {
    // True while the current line has at least one character; a line end met while it is false is
    // an empty line.
    bool lineStarted = false;
    bool pendingCr = false;

    bool append(std::u16string_view text, WString& out) {
        for (const char16_t c : text) {
            // Must come before the line-end test: otherwise the LF of a CR LF would look like an
            // empty line. "ab\r\ncd\n\nef" appends "abcd" and returns true at the second LF in a
            // row.
            if (c == u'\n' && pendingCr) {
                pendingCr = false;
                continue;
            }
            pendingCr = false;
            if (c == u'\n' || c == u'\r') {
                if (!lineStarted) return true;
                lineStarted = false;
                pendingCr = c == u'\r';
                continue;
            }
            out.push_back(c);
            lineStarted = true;
        }
        return false;
    }
};

// Fills the block from the stream; fewer bytes only at the end.
std::size_t readBlock(IRandomAccessStream* stream, std::string& block) {
    std::size_t size = 0;
    while (size < block.size()) {
        // A short read does not end the block, so the first block holds a complete byte-order mark
        // even if the stream delivers single bytes.
        const std::size_t n = stream->read(block.data() + size, block.size() - size);
        if (n == 0) break;
        size += n;
    }
    return size;
}

// The encoding a byte-order mark at the start names, and the mark's size; 0 for none.
std::size_t byteOrderMark(std::string_view bytes, NString& encoding) {
    static constexpr struct {
        std::string_view mark;
        std::string_view encoding;
    } kMarks[] = {{"\xEF\xBB\xBF", "utf-8"}, {"\xFF\xFE", kUtf16EncodingName}, {"\xFE\xFF", "UTF-16BE"}};
    for (const auto& entry : kMarks) {
        if (!bytes.starts_with(entry.mark)) continue;
        encoding = NString(entry.encoding);
        return entry.mark.size();
    }
    return 0;
}

// The Windows ANSI and OEM code pages of the languages of locales.
struct LocaleCodePages {
    std::u16string_view language;
    const char* ansi;
    const char* oem;
};
// Kept apart from the "en" entry of the table because only the OEM page differs: cp437 here, cp850
// for other English regions.
constexpr LocaleCodePages kUnitedStates{u"en", "windows-1252", "cp437"};
constexpr LocaleCodePages kLocaleCodePages[] = {
    {u"en", "windows-1252", "cp850"}, {u"de", "windows-1252", "cp850"}, {u"fr", "windows-1252", "cp850"},
    {u"es", "windows-1252", "cp850"}, {u"it", "windows-1252", "cp850"}, {u"pt", "windows-1252", "cp850"},
    {u"nl", "windows-1252", "cp850"}, {u"da", "windows-1252", "cp850"}, {u"sv", "windows-1252", "cp850"},
    {u"nb", "windows-1252", "cp850"}, {u"fi", "windows-1252", "cp850"}, {u"ru", "windows-1251", "cp866"},
    {u"uk", "windows-1251", "cp866"}, {u"be", "windows-1251", "cp866"}, {u"kk", "windows-1251", "cp866"},
    {u"pl", "windows-1250", "cp852"}, {u"cs", "windows-1250", "cp852"}, {u"hu", "windows-1250", "cp852"},
    {u"sk", "windows-1250", "cp852"}, {u"sl", "windows-1250", "cp852"}, {u"hr", "windows-1250", "cp852"},
    {u"ro", "windows-1250", "cp852"}, {u"tr", "windows-1254", "cp857"}, {u"el", "windows-1253", "cp737"},
    {u"lt", "windows-1257", "cp775"}, {u"lv", "windows-1257", "cp775"}, {u"et", "windows-1257", "cp775"},
    {u"he", "windows-1255", "cp862"}, {u"vi", "windows-1258", "cp1258"}, {u"th", "cp874", "cp874"},
    {u"ja", "cp932", "cp932"},        {u"zh", "cp936", "cp936"},        {u"ko", "cp949", "cp949"},
};

// The code pages of a locale ("ru_RU", "ru", "ru_RU.UTF-8"); a language
// alone, en_US, and an empty or unknown locale have those of en_US.
const LocaleCodePages& localeCodePages(const WString& locale) {
    const std::u16string_view view(locale);
    // The views point into the caller's locale, but the returned entry is static. "ru_RU.UTF-8"
    // splits into language "ru", country "RU.UTF-8" and region "RU"; "en.UTF-8" has no underscore
    // after the language, so its region is empty and it counts as en_US.
    const std::u16string_view language = view.substr(0, view.find_first_of(u"_.@"));
    const std::u16string_view country =
        language.size() < view.size() && view[language.size()] == u'_' ? view.substr(language.size() + 1) : u"";
    const std::u16string_view region = country.substr(0, country.find_first_of(u".@"));
    if (compareNoCase(language, u"en") == 0 && (region.empty() || compareNoCase(region, u"US") == 0))
        return kUnitedStates;
    for (const LocaleCodePages& entry : kLocaleCodePages)
        if (compareNoCase(language, entry.language) == 0) return entry;
    return kUnitedStates;
}

}  // namespace

NString ansiCodePage(const WString& locale) { return localeCodePages(locale).ansi; }
NString oemCodePage(const WString& locale) { return localeCodePages(locale).oem; }
// A fixed name, whatever the machine is set to; through the functions above it yields windows-1252
// and cp437.
WString systemLocaleName() { return u"en_US"; }

// Known means usable in both directions, so both converters are opened and closed again.
// Exceptions other than IllegalArgumentException reach the caller.
bool isKnownEncoding(std::string_view encoding) {
    try {
        TextEncoder encoder(encoding);
        TextDecoder decoder(encoding);
        return true;
    } catch (const IllegalArgumentException&) {
        return false;
    }
}

OutputFileStream::OutputFileStream(IRandomAccessStream* stream, std::string_view encoding, bool, std::string_view lineSeparator)
    : stream_(stream), separator_(WString::fromUtf8(lineSeparator)) {
    if (!stream_) throw IllegalArgumentException("core", __LINE__, __FILE__, "stream != nullptr");
    // UTF-8 sets neither the flag nor the encoder, and write() takes that as its default path. An
    // encoding unknown to iconv already throws here, not at the first write.
    if (compareNoCase(encoding, kUtf16EncodingName) == 0) utf16_ = markPending_ = true;
    else if (!isUtf8(encoding)) encoder_ = std::make_unique<TextEncoder>(encoding);
}

// Defined where TextEncoder is a complete type, which the unique_ptr needs to delete it.
OutputFileStream::~OutputFileStream() = default;

void OutputFileStream::write(const WString& text) {
    WString lines;
    lines.reserve(text.size() + text.size() / 16);
    // pendingCr_ lives across calls: writing "a\r" and then "\nb" produces a single separator.
    appendWithSeparators(text, separator_, pendingCr_, lines);
    std::string out;
    if (encoder_) {
        encoder_->encode(lines, out);
    } else if (utf16_) {
        // The mark goes out with the first write, even one of an empty text, and is not repeated.
        if (markPending_) out = "\xFF\xFE";
        markPending_ = false;
        out.reserve(out.size() + lines.size() * 2);
        for (const char16_t c : lines) {
            // The low byte goes first whatever the machine's byte order, to match the FF FE mark.
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
    } else {
        out = lines.toUtf8();
    }
    write_all(stream_.get(), out);
}

InputFileStream::InputFileStream(IRandomAccessStream* stream, std::string_view encoding, bool detectMark,
                                 std::string_view lineSeparator)
    : stream_(stream), encoding_(encoding), separator_(WString::fromUtf8(lineSeparator)), detectMark_(detectMark) {
    if (!stream_) throw IllegalArgumentException("core", __LINE__, __FILE__, "stream != nullptr");
}

WString InputFileStream::readAll(std::uint64_t maxBytes) { return read(maxBytes, false); }

WString InputFileStream::readUntilEmptyLine(std::uint64_t maxBytes) { return read(maxBytes, true); }

// Shared by both public readers. The encoding is not checked until the decoder is opened here,
// because a byte-order mark may still replace it, so an unknown name throws on reading and not in
// the constructor.
WString InputFileStream::read(std::uint64_t maxBytes, bool untilEmptyLine) {
    std::string block(kReadBlockSize, '\0');
    std::uint64_t total = 0;
    // The returned view points into `block`, which the next call overwrites, so a block has to be
    // decoded before another is fetched. The limit counts encoded bytes, a mark included; exactly
    // maxBytes is accepted.
    auto next = [&]() -> std::string_view {
        const std::size_t size = readBlock(stream_.get(), block);
        total += size;
        if (total > maxBytes) throw IllegalArgumentException("core", __LINE__, __FILE__, "text size <= maxBytes");
        return std::string_view(block.data(), size);
    };
    std::string_view bytes = next();
    NString marked;
    if (const std::size_t mark = detectMark_ ? byteOrderMark(bytes, marked) : 0) {
        encoding_ = marked;
        bytes.remove_prefix(mark);
    }
    // The mark of the encoding itself is never part of the text either.
    TextDecoder decoder(encoding_);
    WString text, piece;
    bool atStart = true, pendingCr = false;
    LineJoiner joiner;
    for (bool last = false; !last;) {
        // Only an empty block is the last one. The extra round with no bytes lets the decoder turn
        // an unfinished sequence into U+FFFD, and an empty stream passes through once.
        last = bytes.empty();
        piece.clear();
        decoder.decode(bytes, last, piece);
        std::u16string_view view(piece);
        // A block may decode to nothing if it holds just the start of a character, so the start of
        // the text lasts until the first piece that has characters.
        if (atStart && !view.empty()) {
            if (view.front() == kByteOrderMark) view.remove_prefix(1);
            atStart = false;
        }
        if (untilEmptyLine) {
            if (joiner.append(view, text)) break;
        } else {
            appendWithSeparators(view, separator_, pendingCr, text);
        }
        if (!last) bytes = next();
    }
    return text;
}

void TextManager::setText(const WString& text) {
    lines_.clear();
    const std::u16string_view view(text);
    std::size_t start = 0;
    while (start < view.size()) {
        std::size_t end = view.find(u'\n', start);
        // The LF stays part of its line: "a\nb" gives "a\n" and "b". A final LF adds no empty line
        // after it, and an empty text has no lines.
        end = end == std::u16string_view::npos ? view.size() : end + 1;
        lines_.emplace_back(view.substr(start, end - start));
        start = end;
    }
}

// Numbers start at 1. Out of range, the result is false and `line` keeps its old content.
bool TextManager::getLine(std::size_t number, WString& line) const {
    if (number == 0 || number > lines_.size()) return false;
    line = lines_[number - 1];
    return true;
}

}  // namespace core
