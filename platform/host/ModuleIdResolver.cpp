// The text form of module references, as the modules documents write them
// and a client sends them back in a URL query (percent-encoded by the
// client, decoded by the server before parsing):
//
//   <kind>:<firstId>[;s=<secondId>][;n=<value>][;v=<version>][;o=<ownerName>]
//
// kind and value are plain decimals (no sign, no leading zero), the ids
// UUIDs in their 36-character form, the version 40 hexadecimal digits of its
// 20 bytes. An optional part is written only when it is not its field's
// default (null id, 0, all-zero version, empty name) and stands in the order
// shown; the owner's name comes last and takes the rest of the text, so it
// may hold any character. The texts firstText and secondText of a reference
// are not part of the form: a parsed reference has them empty.
//
// The form is canonical: parsing accepts only what formatting writes
// (except the letter case of the hexadecimal digits), so that one reference
// has one text.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace host {

namespace {

constexpr char16_t kKindSeparator = u':';
constexpr char16_t kPartSeparator = u';';
constexpr std::u16string_view kSecondIdPart = u"s=";
constexpr std::u16string_view kValuePart = u"n=";
constexpr std::u16string_view kVersionPart = u"v=";
constexpr std::u16string_view kOwnerPart = u"o=";
constexpr std::size_t kPartNameLength = 2;  // "s=", "n=", "v=", "o="
constexpr std::size_t kUuidLength = 36;

// A plain decimal of 32 bits: digits only, no leading zero but in "0".
bool parseDecimal(std::u16string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text.front() == u'0')) return false;
    std::uint64_t read = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        read = read * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (read > std::numeric_limits<std::uint32_t>::max()) return false;
    value = static_cast<std::uint32_t>(read);
    return true;
}

bool parseUuid(std::u16string_view text, Guid& id) { return text.size() == kUuidLength && core::from_string(text, id); }

class ModuleIdResolver final : public core::Counted<IModuleIdResolver> {
public:
    WString formatModuleRef(const MethodRef& ref) override { return formatModuleRefText(ref); }
    bool parseModuleRef(const WString& text, MethodRef& ref) override { return parseModuleRefText(text, ref); }
};

}  // namespace

WString formatModuleRefText(const MethodRef& ref) {
    WString text = core::toWString(ref.kind);
    text += kKindSeparator;
    text += core::to_string(ref.firstId);
    const auto part = [&](std::u16string_view name, const WString& value) {
        text += kPartSeparator;
        text += name;
        text += value;
    };
    if (!ref.secondId.isNull()) part(kSecondIdPart, core::to_string(ref.secondId));
    if (ref.value != 0) part(kValuePart, core::toWString(ref.value));
    if (ref.version != kNullObjectVersion) part(kVersionPart, core::to_hex(ref.version));
    if (!ref.ownerName.empty()) part(kOwnerPart, ref.ownerName);
    return text;
}

bool parseModuleRefText(std::u16string_view text, MethodRef& ref) {
    MethodRef parsed;
    const std::size_t colon = text.find(kKindSeparator);
    if (colon == std::u16string_view::npos || !parseDecimal(text.substr(0, colon), parsed.kind)) return false;
    std::u16string_view rest = text.substr(colon + 1);
    if (!parseUuid(rest.substr(0, std::min(rest.size(), kUuidLength)), parsed.firstId)) return false;
    rest.remove_prefix(kUuidLength);
    // The optional parts, each after a separator, in their order (`done`:
    // how many kinds of part are behind); a present one differs from its default.
    int done = 0;
    while (!rest.empty()) {
        if (rest.front() != kPartSeparator) return false;
        rest.remove_prefix(1);
        if (rest.starts_with(kOwnerPart)) {
            parsed.ownerName = WString(rest.substr(kOwnerPart.size()));
            if (parsed.ownerName.empty()) return false;
            break;
        }
        const std::u16string_view part = rest.substr(0, rest.find(kPartSeparator));
        rest.remove_prefix(part.size());
        const std::u16string_view value = part.substr(std::min(part.size(), kPartNameLength));
        if (done < 1 && part.starts_with(kSecondIdPart)) {
            if (!parseUuid(value, parsed.secondId) || parsed.secondId.isNull()) return false;
            done = 1;
        } else if (done < 2 && part.starts_with(kValuePart)) {
            if (!parseDecimal(value, parsed.value) || parsed.value == 0) return false;
            done = 2;
        } else if (done < 3 && part.starts_with(kVersionPart)) {
            if (!core::from_hex(value, parsed.version.data(), parsed.version.size()) ||
                parsed.version == kNullObjectVersion)
                return false;
            done = 3;
        } else {
            return false;
        }
    }
    ref = std::move(parsed);
    return true;
}

core::Result createModuleIdResolver(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ModuleIdResolver>(outer, iid, out);
}

}  // namespace host
