// Four-part versions: parsing and text form.
#include "core/Version.h"

#include <array>
#include <charconv>
#include <string>

namespace core {

// One to four parts separated by '.', each a decimal that fits 32 bits
// (a '-' sign allowed, so that every version's text reads back); nothing
// else, not even blanks.
bool Version::parse(std::u16string_view text, Version& out) {
    std::array<std::int32_t, 4> parts{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        if (count == parts.size()) return false;
        std::size_t end = text.find(u'.', start);
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view piece = text.substr(start, end - start);
        std::string narrow;
        for (char16_t c : piece) {
            if (!(c == u'-' || (c >= u'0' && c <= u'9'))) return false;
            narrow.push_back(static_cast<char>(c));
        }
        const char* first = narrow.data();
        const char* last = first + narrow.size();
        const auto [at, error] = std::from_chars(first, last, parts[count]);
        if (narrow.empty() || error != std::errc() || at != last) return false;
        ++count;
        if (end == text.size()) break;
        start = end + 1;
    }
    out = Version(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

Version Version::getCurrentVersion() { return Version(8, 3, 19, 1229); }

WString Version::toString() const {
    const std::string text = std::to_string(major_) + '.' + std::to_string(minor_) + '.' + std::to_string(release_) +
                             '.' + std::to_string(build_);
    return WString::fromAscii(text);
}

}  // namespace core
