/*
 * Turns a status code into user text in two steps, code to message key and key to bundle pattern,
 * then fills in the parameters.
 */
#include "errors/SecondFactorMessageMap.h"

#include "module/ZorvModule.h"

namespace {

using core::WString;

constexpr std::string_view kFailureMessageKey = "IDS_2FA_FAIL_MSG";

WString fillPlaces(const WString& pattern, const std::vector<WString>& parameters) {
    WString result;
    result.reserve(pattern.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A parameter's own text is not scanned again, and any other '%' is copied as it is:
        // "a%sb%s" with the single parameter "X" gives "aXb".
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            if (next < parameters.size()) result += parameters[next];
            ++next;
            ++i;
        } else {
            result.push_back(pattern[i]);
        }
    }
    return result;
}

}  // namespace

namespace zorvcore {

std::string_view secondFactorMessageKey(std::uint32_t code) {
    // The cast brings negative codes back: 0xFFFFFFFF finds the entry for -1.
    const auto found = SecondFactorMessageMap.find(static_cast<std::int32_t>(code));
    return found == SecondFactorMessageMap.end() ? kFailureMessageKey : found->second;
}

WString secondFactorMessageText(std::uint32_t code, const std::vector<WString>& parameters) {
    const std::string_view key = secondFactorMessageKey(code);
    const WString pattern = loadModuleString(key);
    if (pattern.empty()) return WString::fromUtf8(key);
    return fillPlaces(pattern, parameters);
}

}  // namespace zorvcore
