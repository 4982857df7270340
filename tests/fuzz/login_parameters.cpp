// The login's own parameters over any bytes: "cred" (Base64 of user,
// separator, password), the second-factor state of "Data2FA" and the client
// version. Readers either refuse with their exception or give parts that
// rebuild the input; nothing else escapes.
// Input: the cred value, then (after a line feed) the Data2FA state, then the version text.
#include "FuzzSupport.h"
#include "core/Version.h"
#include "errors/SecondFactorAuthException.h"
#include "session/Credentials.h"
#include "session/SecondFactorState.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const auto parts = fields(bytesOf(data, size), 3);
    for (const bool oldFormat : {false, true}) {
        WString user = u"unchanged", password = u"unchanged";
        if (zorvcore::parseCredParameter(utf8(parts[0]), oldFormat, user, password)) {
            ZORV_FUZZ_CHECK(user.find(oldFormat ? u':' : u'\u0008') == WString::npos);
        } else {
            ZORV_FUZZ_CHECK(user == u"unchanged" && password == u"unchanged");
        }
    }

    std::uint32_t code = 0;
    core::Guid seance;
    WString text;
    try {
        zorvcore::parseSecondFactorState(utf8(parts[1]), code, seance, text);
    } catch (const SecondFactorAuthException& e) {
        ZORV_FUZZ_CHECK(e.code == zorvcore::kSecondFactorWrongProtocol);
    }

    core::Version version;
    if (core::Version::parse(utf8(parts[2]), version)) {
        core::Version again;
        ZORV_FUZZ_CHECK(core::Version::parse(version.toString(), again) && again == version);
    }
    return 0;
}
