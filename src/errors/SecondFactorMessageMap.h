// The message keys of the second-factor status codes and their texts.
#pragma once
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "core/Strings.h"

namespace zorvcore {

// The message key of each status code that has one (4 and 17 have none).
// Built before the module serves requests and only read afterwards.
inline const std::map<std::int32_t, std::string_view> SecondFactorMessageMap = {
    {-1, "IDS_2FA_CODE_CAN_NOT_BE_EMPTY"},
    {0, "IDS_2FA_FAIL_MSG"},
    {1, "IDS_2FA_EMPTY_STRING"},
    {2, "IDS_2FA_WRONG_CODE"},
    {3, "IDS_2FA_EMPTY_STRING"},
    {5, "IDS_2FA_NO_VALID_AUTH_FOUND"},
    {6, "IDS_2FA_NO_VALID_AUTH_FOUND"},
    {7, "IDS_2FA_NO_VALID_AUTH_FOUND"},
    {8, "IDS_2FA_AUTH_EXPIRED"},
    {9, "IDS_2FA_CODE_EXPIRED"},
    {10, "IDS_2FA_EXTERNAL_EXPIRED"},
    {11, "IDS_2FA_CONNECTION_TO_PROVIDER_FAILED"},
    {12, "IDS_2FA_FAIL_MSG"},
    {13, "IDS_2FA_EXTERNAL_NOT_PASSED"},
    {14, "IDS_2FA_TEMPLATE_NOT_FOUND"},
    {15, "IDS_2FA_AUTH_TYPE_IS_NOT_SUPPORTED"},
    {16, "IDS_2FA_FAIL_MSG"},
    {18, "IDS_OID2_CLN_WRONG_PROTOCOL"},
    {19, "IDS_2FA_PROVIDER_ERROR"},
    {20, "IDS_2FA_AUTH_REQUEST_BROKEN_URL"},
    {21, "IDS_2FA_CHECK_REQUEST_BROKEN_URL"},
};

// The message key of a code; a code without an entry has the general
// failure message, "IDS_2FA_FAIL_MSG".
std::string_view secondFactorMessageKey(std::uint32_t code);
// The text of the code's key from the module's bundle, the parameters filled
// into its "%s" places in order (a place without a parameter stays empty,
// parameters without a place are dropped); the key itself when the bundle
// has no text for it.
core::WString secondFactorMessageText(std::uint32_t code, const std::vector<core::WString>& parameters);

}  // namespace zorvcore
