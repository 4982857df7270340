#include "servers/shared/UploadFields.h"

#include <limits>

#include "core/Url.h"
#include "servers/shared/FileParts.h"

namespace zorvcore {
namespace {

constexpr std::int64_t kLargestPart = std::numeric_limits<std::int32_t>::max();

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The leading decimal digits of the text as a part number; false without
// digits or past 32 bits. `rest` is what follows them.
bool leadingPartNumber(std::u16string_view text, std::int32_t& part, std::u16string_view& rest) {
    std::size_t digits = 0;
    std::int64_t number = 0;
    while (digits < text.size() && isDigit(text[digits])) {
        number = number * 10 + (text[digits] - u'0');
        if (number > kLargestPart) return false;
        ++digits;
    }
    if (!digits) return false;
    part = static_cast<std::int32_t>(number);
    rest = text.substr(digits);
    return true;
}

// A given prefix must name something: an empty one would clear every upload.
bool readPrefix(const core::ParamMap& values, bool decode, core::NString& prefix) {
    core::WString text;
    if (!values.get(u"seanceParamPrefix", text)) {
        prefix = kDefaultFilePartsPrefix;
        return true;
    }
    if (decode) text = core::url_decode(text);
    prefix = text.toNString();
    return !prefix.empty();
}

}  // namespace

bool UploadFields::readUploadQuery(const core::ParamMap& query) {
    core::WString isLastText, partText, storageIdText;
    if (!query.get(u"islast", isLastText) || !query.get(u"part", partText) ||
        !query.get(u"storageId", storageIdText))
        return false;
    isLast = core::url_decode(isLastText) == u"true";
    std::u16string_view rest;
    const core::WString partValue = core::url_decode(partText);
    if (!leadingPartNumber(partValue, part, rest) || !rest.empty()) return false;
    storageId = core::Guid{};
    core::from_string(core::url_decode(storageIdText), storageId);
    if (!readPrefix(query, true, prefix)) return false;
    core::WString urlText;
    url = query.get(u"url", urlText) ? core::url_decode(urlText) : core::WString();
    useParts = true;
    clear = false;
    base64 = false;
    return true;
}

bool UploadFields::readSaveFileFields(const core::ParamMap& fields) {
    url = core::url_decode(fields.value(u"url"));
    storageId = core::Guid{};
    core::from_string(fields.value(u"storageId"), storageId);
    if (!readPrefix(fields, false, prefix)) return false;
    // Only the exact text counts: any other spelling sends the file as it stands.
    base64 = fields.value(u"base64") == u"true";
    core::WString multiple;
    useParts = fields.get(u"multiple", multiple);
    clear = fields.has(u"clear");
    isLast = false;
    part = 0;
    if (!useParts || clear) return true;
    std::u16string_view rest;
    if (!leadingPartNumber(multiple, part, rest)) return false;
    isLast = multiple.endsWith(u"*");
    return true;
}

}  // namespace zorvcore
