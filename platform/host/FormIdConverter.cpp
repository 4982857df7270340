// The text form of form identifiers, as a client sends it in a URL query:
//
//   <type>_<objectId>_<flag>
//
// type is a signed decimal of 32 bits (no plus sign, no leading zero, "0"
// for zero), objectId the UUID in its 36-character lower-case form, flag
// "1" or "0". Every character is unreserved in a URL, so the text needs no
// escaping. The shared texts of an identifier stay out of the text: a
// parsed identifier has none.
//
// The form is canonical: parsing accepts only what formatting writes.
#include <charconv>
#include <limits>
#include <string>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Forms.h"

namespace host {

namespace {

constexpr char16_t kSeparator = u'_';
// "-2147483648_" + 36 + "_1"
constexpr std::size_t kMaxTextLength = 11 + 1 + 36 + 2;

class FormIdConverter final : public core::Counted<IFormIdConverter> {
public:
    WString formatFormId(const CompositeID& id) override { return formatFormIdText(id); }
    bool parseFormId(const WString& text, CompositeID& id) override { return parseFormIdText(text, id); }
};

}  // namespace

WString formatFormIdText(const CompositeID& id) {
    WString text = core::toWString(static_cast<std::int64_t>(id.type));
    text += kSeparator;
    text += core::to_string(id.objectId);
    text += kSeparator;
    text += id.flag ? u'1' : u'0';
    return text;
}

bool parseFormIdText(std::u16string_view text, CompositeID& id) {
    if (text.empty() || text.size() > kMaxTextLength) return false;
    const std::size_t first = text.find(kSeparator);
    const std::size_t last = text.rfind(kSeparator);
    if (first == std::u16string_view::npos || first == last) return false;
    // The type: ASCII digits with an optional minus, read in 64 bits.
    std::string type;
    for (char16_t c : text.substr(0, first)) {
        if (c != u'-' && (c < u'0' || c > u'9')) return false;
        type.push_back(static_cast<char>(c));
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(type.data(), type.data() + type.size(), number);
    if (type.empty() || error != std::errc() || end != type.data() + type.size() ||
        number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return false;
    CompositeID parsed;
    parsed.type = static_cast<std::int32_t>(number);
    if (!core::from_string(text.substr(first + 1, last - first - 1), parsed.objectId)) return false;
    const std::u16string_view flag = text.substr(last + 1);
    if (flag != u"1" && flag != u"0") return false;
    parsed.flag = flag == u"1";
    // Only the text formatting writes: no leading zero, "-0", upper case or braces.
    if (formatFormIdText(parsed) != text) return false;
    id = std::move(parsed);
    return true;
}

core::Result createFormIdConverter(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<FormIdConverter>(outer, iid, out);
}

}  // namespace host
