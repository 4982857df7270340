// An address (URL) of the platform: kept as text, with the parts the callers read.
#pragma once
#include "core/Strings.h"

namespace core {

class URL {
public:
    URL() = default;
    explicit URL(const WString& text) : text_(text) {}
    // An address of the scheme: "<scheme>://<text>" unless the text names its own scheme.
    URL(std::u16string_view scheme, const WString& text)
        : text_(text.find(u"://") == WString::npos ? WString(WString(scheme) + u"://" + text) : text) {}
    bool isEmpty() const { return text_.empty(); }
    const WString& toString() const { return text_; }
    // The last path segment, without query and fragment.
    WString fileName() const {
        std::u16string_view v(text_);
        auto cut = v.find_first_of(u"?#");
        if (cut != v.npos) v = v.substr(0, cut);
        auto slash = v.rfind(u'/');
        return WString(slash == v.npos ? v : v.substr(slash + 1));
    }
    // The host part: between "//" and the port, path, query or fragment,
    // without user information; an IPv6 host keeps its brackets.
    WString host() const {
        std::u16string_view v(text_);
        auto start = v.find(u"://");
        v = start == v.npos ? v : v.substr(start + 3);
        v = v.substr(0, v.find_first_of(u"/?#"));
        if (auto at = v.rfind(u'@'); at != v.npos) v = v.substr(at + 1);
        if (!v.empty() && v.front() == u'[') {
            auto close = v.find(u']');
            return WString(close == v.npos ? v : v.substr(0, close + 1));
        }
        return WString(v.substr(0, v.find(u':')));
    }
    bool operator==(const URL& o) const { return text_ == o.text_; }

private:
    WString text_;
};

// The scheme of addresses of local files.
inline constexpr std::u16string_view kFileScheme = u"file";

// A file path split into its drive ("C:" or empty), folder (up to and with
// its last separator, "/" or "\\"), name and extension (with its point;
// empty when the name has none or is all extension, as ".profile").
struct PathParts {
    WString drive;
    WString folder;
    WString name;
    WString extension;
};
inline PathParts split_path(std::u16string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
        parts.drive = WString(path.substr(0, 2));
        path.remove_prefix(2);
    }
    const auto slash = path.find_last_of(u"/\\");
    if (slash != path.npos) {
        parts.folder = WString(path.substr(0, slash + 1));
        path.remove_prefix(slash + 1);
    }
    const auto point = path.rfind(u'.');
    if (point != path.npos && point > 0) {
        parts.extension = WString(path.substr(point));
        path = path.substr(0, point);
    }
    parts.name = WString(path);
    return parts;
}

}  // namespace core
