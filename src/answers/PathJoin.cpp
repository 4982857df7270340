/*
 * Joins path pieces with '/', either extending a path in place or building a new one.
 */
#include "answers/PathJoin.h"

namespace zorvcore {

using core::WString;

void appendPathSegment(WString& path, const WString& segment) {
    if (segment.startsWith(u"/")) {
        path += segment;
    } else if (!path.empty() && path.back() == u'/') {
        path += segment;
    } else {
        // An empty path also comes here, so "" and "b" give "/b".
        path += u'/';
        path += segment;
    }
}

WString joinPath(const WString& a, const WString& b) {
    WString result = u"/";
    // The result already starts with '/', so the one leading a is cut.
    if (!a.empty()) result += a.startsWith(u"/") ? std::u16string_view(a).substr(1) : std::u16string_view(a);
    if (!b.empty()) {
        if (result.back() == u'/')
            result += std::u16string_view(b).substr(1);
        else
            result += b;
    }
    return result;
}

}  // namespace zorvcore
