// The platform's text form of type-and-object identifiers.

#include "core/Guid.h"
#include "host/Forms.h"

namespace host {

namespace {

// Turns identifiers into text and back, as a decimal type, a colon and an object. On reading, the
// type may be left out and is then 0, and the object may be a plain number below this bound or the
// text form of a Guid. Writing uses the Guid form for the object, even if it was read as a number.
constexpr std::uint64_t kMaxObjectNumber = 1ull << 48;

// A decimal of at most 15 digits (no sign); false for anything else.
bool parseDecimal(std::u16string_view text, std::uint64_t& value) {
    // Fifteen digits cannot overflow 64 bits but can exceed 2^48, hence the separate check in
    // parseObject.
    if (text.empty() || text.size() > 15) return false;
    value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return true;
}

bool parseObject(std::u16string_view text, Guid& object) {
    std::uint64_t number = 0;
    if (parseDecimal(text, number)) {
        if (number >= kMaxObjectNumber) return false;
        Guid made{};
        // The number fills the last six bytes, lowest byte last: 258 sets bytes[14] to 1 and
        // bytes[15] to 2.
        for (int i = 0; i < 6; ++i) made.bytes[15 - i] = static_cast<std::uint8_t>(number >> (8 * i));
        object = made;
        return true;
    }
    return core::from_string(text, object);
}

}  // namespace

bool parseCompositeIdText(std::u16string_view text, CompositeID& id) {
    std::int32_t type = 0;
    std::u16string_view objectText = text;
    if (const std::size_t colon = text.find(u':'); colon != std::u16string_view::npos) {
        std::uint64_t number = 0;
        if (!parseDecimal(text.substr(0, colon), number) || number > 0x7FFFFFFF) return false;
        type = static_cast<std::int32_t>(number);
        objectText = text.substr(colon + 1);
    }
    Guid object{};
    if (!parseObject(objectText, object)) return false;
    // Assigned only after both parts have parsed, so a failure leaves the caller's id untouched.
    id.type = type;
    id.objectId = object;
    return true;
}

WString compositeIdText(const CompositeID& id) {
    return core::toWString(static_cast<std::int64_t>(id.type)) + u":" + core::to_string(id.objectId);
}

}  // namespace host
