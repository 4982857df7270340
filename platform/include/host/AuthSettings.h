// The authentication settings of an infobase that a login page needs before
// anyone has logged in: how a user who has forgotten the password obtains a
// new one, and where the help page is. The infobase context fills them
// (IInfoBaseContext::getAuthSettings); the system reads the named fields and
// copies the others unchanged.
#pragma once
#include <cstdint>

#include "core/Strings.h"

namespace host {

using core::WString;

class AdditionalAuthSettings {
public:
    // 0: the login page shows the recovery address passwordRecoveryUrl; 1 or
    // 2: recovery by a code sent by e-mail; any other value: neither.
    std::uint32_t passwordRecoveryMode() const { return passwordRecoveryMode_; }
    const WString& passwordRecoveryUrl() const { return passwordRecoveryUrl_; }
    const WString& helpUrl() const { return helpUrl_; }
    // Non-zero: the login page shows the help link.
    std::uint8_t showHelpUrl() const { return showHelpUrl_; }

    bool showsRecoveryAddress() const { return passwordRecoveryMode_ == 0; }
    bool offersRecoveryByEmail() const { return passwordRecoveryMode_ == 1 || passwordRecoveryMode_ == 2; }

    void setPasswordRecoveryMode(std::uint32_t mode) { passwordRecoveryMode_ = mode; }
    void setPasswordRecoveryUrl(const WString& url) { passwordRecoveryUrl_ = url; }
    void setHelpUrl(const WString& url) { helpUrl_ = url; }
    void setShowHelpUrl(std::uint8_t show) { showHelpUrl_ = show; }

    bool operator==(const AdditionalAuthSettings&) const = default;

    // The fields in the host's order, each named after its place where its
    // role is the host's alone; the four the system reads stand behind the
    // accessors above.
private:
    std::uint32_t passwordRecoveryMode_ = 0;

public:
    std::uint8_t field2 = 0;
    std::uint8_t field3 = 0;
    std::uint32_t field4 = 0;
    std::uint8_t field5 = 0;
    std::uint32_t field6 = 0;
    std::uint64_t field7 = 0;
    std::uint16_t field8 = 0;
    WString field9;
    WString field10;
    WString field11;
    WString field12;
    WString field13;
    WString field14;

private:
    WString passwordRecoveryUrl_;
    WString helpUrl_;
    std::uint8_t showHelpUrl_ = 0;

public:
    std::uint8_t field18 = 0;
    std::uint8_t field19 = 0;
};

// The record IInfoBaseContext::getAuthSettings fills: the flag the start
// information of a client reports, a name, and the additional settings.
struct AuthSettingsInfo {
    std::uint8_t flag = 0;
    WString name;
    AdditionalAuthSettings settings;

    bool operator==(const AuthSettingsInfo&) const = default;
};

}  // namespace host
