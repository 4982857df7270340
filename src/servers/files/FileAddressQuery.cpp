/*
 * Rebuilds query text from raw URL parameters by decoding each pair and encoding it anew.
 */
#include "servers/files/FileAddressQuery.h"

#include "answers/QueryText.h"

namespace zorvcore {

core::WString reencodedQueryText(const core::ParamMap& rawParams) {
    core::ParamMap decoded;
    // A raw value a%26b is decoded to a&b here, then encoded again below, so its ampersand stays
    // data.
    for (const auto& [name, value] : rawParams.items()) decoded.add(core::url_decode(name), core::url_decode(value));
    core::WString text;
    if (!decoded.empty()) buildStreamQueryText(text, decoded, host::CharConverter::Utf8);
    return text;
}

}  // namespace zorvcore
