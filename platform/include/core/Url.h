// An address (URL) of the platform: kept as text, with the parts the callers read.
#pragma once
#include "core/Strings.h"

namespace core {

class URL {
public:
    URL() = default;
    explicit URL(const WString& text) : text_(text) {}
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
    bool operator==(const URL& o) const { return text_ == o.text_; }

private:
    WString text_;
};

}  // namespace core
