// Connect strings, query parameter maps and URL percent-encoding.
#include "core/Params.h"

#include <algorithm>

namespace core {

namespace {

bool sameName(std::u16string_view a, std::u16string_view b) { return compareNoCase(a, b) == 0; }

using Items = std::vector<std::pair<WString, WString>>;

const WString* findValue(const Items& items, std::u16string_view name) {
    for (const auto& item : items)
        if (sameName(item.first, name)) return &item.second;
    return nullptr;
}

// The value of the first item of the name: copied into `value` (true), or the empty text.
bool getValue(const Items& items, std::u16string_view name, WString& value) {
    const WString* v = findValue(items, name);
    if (!v) return false;
    value = *v;
    return true;
}
WString valueOf(const Items& items, std::u16string_view name) {
    const WString* v = findValue(items, name);
    return v ? *v : WString();
}

// Sets the first item of the name and drops later ones; appends when absent.
void setValue(Items& items, std::u16string_view name, std::u16string_view value) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return sameName(item.first, name); });
    if (it == items.end()) {
        items.emplace_back(WString(name), WString(value));
        return;
    }
    it->second = WString(value);
    items.erase(std::remove_if(std::next(it), items.end(), [&](const auto& item) { return sameName(item.first, name); }),
                items.end());
}

void removeName(Items& items, std::u16string_view name) {
    items.erase(std::remove_if(items.begin(), items.end(), [&](const auto& item) { return sameName(item.first, name); }),
                items.end());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

// Grammar: pieces separated by ';'; a piece is `name = value`. A value is
// either quoted ("" stands for one quote; text after the closing quote up to
// the next ';' is ignored) or runs to the next ';' and is trimmed. Pieces
// without '=' or with an empty name are skipped; an unterminated quote ends
// parsing, keeping what came before.
void ParamsWString::parse(std::u16string_view text) {
    items_.clear();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && (text[i] == u';' || isSpace(text[i]))) ++i;
        if (i >= n) break;
        const std::size_t nameStart = i;
        while (i < n && text[i] != u'=' && text[i] != u';') ++i;
        if (i >= n || text[i] == u';') continue;
        const WString name = WString(text.substr(nameStart, i - nameStart)).trimmed();
        ++i;  // '='
        while (i < n && isSpace(text[i])) ++i;
        WString value;
        if (i < n && text[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        value.push_back(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value.push_back(text[i++]);
            }
            if (!closed) break;
            while (i < n && text[i] != u';') ++i;
        } else {
            const std::size_t valueStart = i;
            while (i < n && text[i] != u';') ++i;
            value = WString(text.substr(valueStart, i - valueStart)).trimmed();
        }
        if (!name.empty() && !findValue(items_, name)) items_.emplace_back(name, std::move(value));
    }
}

bool ParamsWString::get(std::u16string_view name, WString& value) const { return getValue(items_, name, value); }

bool ParamsWString::has(std::u16string_view name) const { return findValue(items_, name) != nullptr; }

WString ParamsWString::value(std::u16string_view name) const { return valueOf(items_, name); }

void ParamsWString::set(std::u16string_view name, std::u16string_view value) { setValue(items_, name, value); }

void ParamsWString::remove(std::u16string_view name) { removeName(items_, name); }

// Every value is quoted with its quotes doubled, so no value can end its
// piece early and add parameters of its own.
WString ParamsWString::toString() const {
    WString out;
    for (const auto& [name, value] : items_) {
        out += name;
        out += u"=\"";
        for (char16_t c : value) {
            if (c == u'"') out.push_back(u'"');
            out.push_back(c);
        }
        out += u"\";";
    }
    return out;
}

bool ParamMap::get(std::u16string_view name, WString& value) const { return getValue(items_, name, value); }

bool ParamMap::has(std::u16string_view name) const { return findValue(items_, name) != nullptr; }

WString ParamMap::value(std::u16string_view name) const { return valueOf(items_, name); }

std::vector<WString> ParamMap::values(std::u16string_view name) const {
    std::vector<WString> out;
    for (const auto& item : items_)
        if (sameName(item.first, name)) out.push_back(item.second);
    return out;
}

void ParamMap::set(std::u16string_view name, std::u16string_view value) { setValue(items_, name, value); }

void ParamMap::remove(std::u16string_view name) { removeName(items_, name); }

ParamMap ParamMap::fromQuery(std::string_view rawQuery) {
    ParamMap map;
    std::size_t start = 0;
    while (start <= rawQuery.size()) {
        std::size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos) end = rawQuery.size();
        const std::string_view piece = rawQuery.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos) map.add(WString::fromUtf8(piece), u"");
            else map.add(WString::fromUtf8(piece.substr(0, eq)), WString::fromUtf8(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return map;
}

NString url_decode_bytes(std::string_view text, bool plusIsSpace) {
    NString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c == '+' && plusIsSpace ? ' ' : c);
    }
    return out;
}

// Characters outside escapes pass through as their UTF-8 bytes; the decoded
// bytes are read as UTF-8 (invalid sequences become U+FFFD).
WString url_decode(std::u16string_view text, bool plusIsSpace) {
    return WString::fromUtf8(url_decode_bytes(WString(text).toUtf8(), plusIsSpace));
}

WString url_encode(std::u16string_view text) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    WString out;
    for (char c : WString(text).toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if (isUnreserved(b)) {
            out.push_back(b);
        } else {
            out.push_back(u'%');
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 0x0F]);
        }
    }
    return out;
}

}  // namespace core
