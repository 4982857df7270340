// What the e2e tests of the clients' logins send: the "cred" parameter and
// the one-time password of the demo's Auditor.
#pragma once
#include <cstdio>
#include <string>

#include "core/Base64.h"

namespace zorve2e {

inline constexpr const char* kAuditorSecret = "3GUMBUEKU3G45DGFPUNOILHUUM7U5NDB";

// "cred": Base64 of user, separator, password, percent-encoded for the query.
inline std::string cred(const std::string& user, const std::string& password, char separator = '\b') {
    std::string encoded;
    for (char c : core::encode_base64(user + separator + password)) {
        if (c == '+') encoded += "%2B";
        else if (c == '/') encoded += "%2F";
        else if (c == '=') encoded += "%3D";
        else encoded += c;
    }
    return encoded;
}

// The current one-time password of the demo's Auditor, made by oathtool.
inline std::string oathtoolCode() {
    std::string code;
    if (FILE* pipe = popen((std::string("oathtool --totp -b ") + kAuditorSecret).c_str(), "r")) {
        char line[32] = {};
        if (fgets(line, sizeof line, pipe)) code = line;
        pclose(pipe);
    }
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
    return code;
}

}  // namespace zorve2e
