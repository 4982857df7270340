// WString/NString conversions (the one place that converts UTF-8 and UTF-16),
// case mapping, comparisons and number texts.
#include "core/Strings.h"

#include <charconv>
#include <climits>

namespace core {

namespace {

// Converts between UTF-8 and UTF-16 code point by code point: fromUtf8 decodes bytes for
// appendCodePoint, and toUtf8 joins surrogate pairs for appendUtf8. Ill-formed input to these
// conversions is replaced by this character and not refused. Comparisons without case on UTF-16
// text go through toLowerChar, a fixed one-to-one mapping without a locale, while those on bytes
// fold ASCII letters only. The number parsers skip blanks by the same isSpace that trimming uses
// and report through consumed how far they read. Nothing here keeps state between calls.
constexpr char16_t kReplacement = 0xFFFD;

void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Splits the 20 bits above 0x10000 into two halves. U+1F600 leaves 0xF600, whose upper
        // part 0x3D gives 0xD83D and whose lower part 0x200 gives 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

WString widenDigits(const char* begin, const char* end) {
    WString out;
    out.reserve(static_cast<std::size_t>(end - begin));
    // The input is the ASCII output of to_chars, so each byte is already its UTF-16 unit.
    for (const char* p = begin; p != end; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

}  // namespace

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Each maximal ill-formed subsequence becomes one U+FFFD.
WString WString::fromUtf8(std::string_view utf8) {
    WString out;
    // Enough for any input, since no sequence yields more units than it has bytes; four bytes give
    // two units.
    out.reserve(utf8.size());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int length;
        char32_t cp;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        // C0 and C1 could only begin overlong forms, so the range starts at C2. They, stray
        // continuation bytes and F5 to FF end in the last branch, one replacement for each byte.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
            if (c == 0xE0) low = 0xA0;        // overlong
            else if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
            if (c == 0xF0) low = 0x90;        // overlong
            else if (c == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++j) {
            if (j >= n) {
                complete = false;
                break;
            }
            const auto b = static_cast<unsigned char>(utf8[j]);
            if (b < low || b > high) {
                complete = false;
                break;
            }
            // Only the second byte has a narrowed range; those after it may be anything from 80 to
            // BF.
            low = 0x80;
            high = 0xBF;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (complete) appendCodePoint(out, cp);
        else out.push_back(kReplacement);
        // The byte that broke a sequence is not consumed and is decoded afresh. E2 82 41 gives one
        // U+FFFD and then the letter A.
        i = j;
    }
    return out;
}

WString WString::fromAscii(std::string_view ascii) {
    WString out;
    out.reserve(ascii.size());
    for (char c : ascii) {
        const auto b = static_cast<unsigned char>(c);
        // Works byte by byte: a two-byte UTF-8 letter gives two replacement characters.
        out.push_back(b < 0x80 ? static_cast<char16_t>(b) : kReplacement);
    }
    return out;
}

// Unpaired surrogates become U+FFFD.
std::string WString::toUtf8() const {
    std::string out;
    out.reserve(size());
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = (*this)[i];
        if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate((*this)[i + 1])) {
            // Undoes the split of appendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
            // is U+1F600.
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + ((*this)[i + 1] - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

NString WString::toNString() const { return NString(toUtf8()); }

// An empty text counts as blank.
bool WString::isBlank() const {
    for (char16_t c : *this)
        if (!isSpace(c)) return false;
    return true;
}

WString WString::trimmed() const {
    std::size_t begin = 0, end = size();
    while (begin < end && isSpace((*this)[begin])) ++begin;
    while (end > begin && isSpace((*this)[end - 1])) --end;
    // For a text of blanks alone begin has reached the end, and the result is empty.
    return WString(std::u16string_view(*this).substr(begin, end - begin));
}

WString WString::toLower() const {
    WString out(*this);
    for (char16_t& c : out) c = toLowerChar(c);
    return out;
}

WString WString::toUpper() const {
    WString out(*this);
    for (char16_t& c : out) c = toUpperChar(c);
    return out;
}

bool WString::equalsNoCase(std::u16string_view other) const {
    // The case mapping replaces one unit by one unit, so texts of different length cannot be
    // equal.
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < other.size(); ++i)
        if (toLowerChar((*this)[i]) != toLowerChar(other[i])) return false;
    return true;
}

bool NString::equalsNoCase(std::string_view other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < other.size(); ++i)
        if (asciiLower((*this)[i]) != asciiLower(other[i])) return false;
    return true;
}

int compare(std::u16string_view a, std::u16string_view b) {
    // Orders by UTF-16 unit and not by code point: a surrogate pair sorts before U+E000 to U+FFFF.
    // The result is brought to -1, 0 or 1.
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = toLowerChar(a[i]), y = toLowerChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter text comes first: abc against ABCD gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort behind ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// ASCII, Latin-1 letters (without the signs U+00D7/U+00F7 and with ÿ/Ÿ) and
// the basic Cyrillic block (U+0400..U+045F).
char16_t toLowerChar(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    // The capital of U+00FF lies outside Latin-1, so this pair does not follow the distance of
    // 0x20 used for the other letters.
    if (c == 0x178) return 0xFF;
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    // This row lies 0x50 before its small letters: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

char16_t toUpperChar(char16_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 0x20) : c;
    // The range starts behind U+00DF, which has no single capital in this mapping and stays
    // unchanged, as in toLowerChar.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

bool isSpace(char16_t c) {
    switch (c) {
        case u' ': case u'\t': case u'\n': case u'\v': case u'\f': case u'\r':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The mask drops the upper bits, so to_hex can pass a whole byte for its second digit: 0xA7 gives
// a and then 7.
char16_t for_xdigit(unsigned nibble) { return u"0123456789abcdef"[nibble & 0x0F]; }

WString to_hex(const std::uint8_t* bytes, std::size_t count) {
    WString text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(for_xdigit(bytes[i] >> 4));
        text.push_back(for_xdigit(bytes[i]));
    }
    return text;
}

bool from_hex(std::u16string_view text, std::uint8_t* bytes, std::size_t count) {
    // The length has to fit exactly; there is no room for a prefix, blanks or separators.
    if (text.size() != 2 * count) return false;
    const auto nibble = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    // All digits are checked before the first byte is stored, so a failed call leaves the caller's
    // buffer untouched.
    for (char16_t c : text)
        if (nibble(c) < 0) return false;
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) * 16 + nibble(text[2 * i + 1]));
    return true;
}

WString toWString(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return widenDigits(buffer, r.ptr);
}

WString toWString(std::uint64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return widenDigits(buffer, r.ptr);
}

// Like strtol in base 10: out-of-range values are clamped to LONG_MIN/LONG_MAX.
std::uint64_t string_toui64(std::u16string_view text, std::size_t* consumed) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    // Remembers where digits begin. No sign is accepted, so -5 has no digits and gives 0 with 0
    // consumed.
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const unsigned digit = text[i] - u'0';
        // Tests before multiplying. For 1844674407370955161 a next digit 5 still fits and gives
        // UINT64_MAX, while 6 sets overflow.
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        if (!overflow) value = value * 10 + digit;
    }
    // Counts leading blanks as well as digits, including the digits behind an overflow, as the
    // loop reads on to the last one.
    if (consumed) *consumed = i == digitsStart ? 0 : i;
    if (i == digitsStart) return 0;
    return overflow ? UINT64_MAX : value;
}

long string_tol(std::u16string_view text, std::size_t* consumed) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // Takes at most one sign. The sign alone is no number, and the result is then 0 with 0
    // consumed.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const std::size_t digitsStart = i;
    unsigned long magnitude = 0;
    bool overflow = false;
    // The negative range reaches one further than the positive, so the limit depends on the sign.
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const unsigned digit = text[i] - u'0';
        if (overflow || magnitude > (limit - digit) / 10) {
            overflow = true;
            // Keeps walking over the remaining digits, so consumed covers the whole number even
            // when it is clamped.
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (i == digitsStart) {
        if (consumed) *consumed = 0;
        return 0;
    }
    if (consumed) *consumed = i;
    if (overflow) return negative ? LONG_MIN : LONG_MAX;
    // The magnitude of LONG_MIN does not fit in a long and cannot be negated there, so it is
    // returned directly.
    if (negative) return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
    return static_cast<long>(magnitude);
}

}  // namespace core
