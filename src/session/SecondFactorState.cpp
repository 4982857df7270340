/*
 * Cuts the state at every colon and then joins the third and later fields again, so a text with
 * colons of its own comes back whole. The results are gathered in local variables and reach the
 * caller's only at the end.
 */
#include "session/SecondFactorState.h"

#include <vector>

#include "errors/SecondFactorAuthException.h"

namespace {

using core::WString;

// Empty fields count: "1::" gives the three fields "1", "" and "", enough for the caller's check.
std::vector<WString> splitAtColons(const WString& text) {
    std::vector<WString> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(u':', start);
        if (colon == WString::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

}  // namespace

namespace zorvcore {

void parseSecondFactorState(const WString& state, std::uint32_t& code, core::Guid& seanceId, WString& text) {
    std::vector<WString> fields = splitAtColons(state);
    if (fields.size() < 3) throw SecondFactorAuthException(kSecondFactorWrongProtocol);
    // A seance field that is no UUID names no seance.
    core::Guid parsedId;
    if (!core::from_string(std::u16string_view(fields[1]), parsedId)) parsedId = core::kNullGuid;
    WString joined = std::move(fields[2]);
    for (std::size_t i = 3; i < fields.size(); ++i) {
        joined.push_back(u':');
        joined += fields[i];
    }
    // A code of "-1" becomes 4294967295.
    code = static_cast<std::uint32_t>(core::string_tol(fields[0]));
    seanceId = parsedId;
    text = std::move(joined);
}

}  // namespace zorvcore
