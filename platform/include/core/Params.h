// Connect strings, query parameter maps and URL encoding.
#pragma once
#include <utility>
#include <vector>

#include "core/Strings.h"

namespace core {

// Parser of connect strings: `Name=value;` pairs. A value may be quoted with
// double quotes, a quote inside doubled. Names compare without regard to case;
// the first occurrence of a name wins.
class ParamsWString {
public:
    ParamsWString() = default;
    explicit ParamsWString(std::u16string_view text) { parse(text); }
    void parse(std::u16string_view text);

    bool get(std::u16string_view name, WString& value) const;
    bool has(std::u16string_view name) const;
    WString value(std::u16string_view name) const;  // empty when absent
    void set(std::u16string_view name, std::u16string_view value);
    void remove(std::u16string_view name);
    const std::vector<std::pair<WString, WString>>& items() const { return items_; }
    // Builds the text again, quoting every value.
    WString toString() const;

private:
    std::vector<std::pair<WString, WString>> items_;
};

// Query parameters of a request: names and values as they stand in the URL
// (not decoded), in URL order; names compare without regard to case and the
// first occurrence of a name answers a lookup.
class ParamMap {
public:
    void add(std::u16string_view name, std::u16string_view value) { items_.emplace_back(WString(name), WString(value)); }
    bool get(std::u16string_view name, WString& value) const;
    bool has(std::u16string_view name) const;
    WString value(std::u16string_view name) const;  // empty when absent
    // Every value of a name, in URL order.
    std::vector<WString> values(std::u16string_view name) const;
    void set(std::u16string_view name, std::u16string_view value);
    void remove(std::u16string_view name);
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    const std::vector<std::pair<WString, WString>>& items() const { return items_; }

    // Splits a raw query ("a=1&b=%20") keeping names and values undecoded.
    static ParamMap fromQuery(std::string_view rawQuery);

private:
    std::vector<std::pair<WString, WString>> items_;
};

// Percent-decoding of UTF-8 octets; with `plusIsSpace` a '+' becomes a blank
// (form and query encoding). Malformed escapes stand as they are.
WString url_decode(std::u16string_view text, bool plusIsSpace = true);
NString url_decode_bytes(std::string_view text, bool plusIsSpace = true);
// Percent-encoding of everything but unreserved characters (RFC 3986).
WString url_encode(std::u16string_view text);

}  // namespace core
