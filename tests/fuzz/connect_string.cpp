// Connect strings: the parser of `Name=value;` pieces, the text it writes
// again, the masking of the password for logs, and the request road's
// reading of the Ovra-ConnectString header (zone, credentials, the connect
// string composed from the request).
// Input: the connect string, the query, the Ovra-BaseLocation header, one a line.
#include "FuzzSupport.h"
#include "HttpRequestImpl.h"
#include "answers/RequestValues.h"
#include "core/Params.h"
#include "entry/LocalInfoBaseContextFactory.h"
#include "road/InfoBasePontrelSupport.h"

using namespace zorvfuzz;

namespace {

// Writing the parameters and reading them again gives the same parameters:
// no value can end its piece early or add a parameter.
void checkRoundTrip(const core::ParamsWString& parsed) {
    const core::ParamsWString again(parsed.toString());
    ZORV_FUZZ_CHECK(again.items() == parsed.items());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const auto input = bytesOf(data, size);
    const auto parts = fields(input, 3);

    for (const WString& text : {utf8(parts[0]), utf16(input)}) {
        core::ParamsWString parsed(text);
        checkRoundTrip(parsed);
        for (const auto& [name, value] : parsed.items()) {
            ZORV_FUZZ_CHECK(!name.empty());
            ZORV_FUZZ_CHECK(parsed.value(name) == value);
        }
        // What a log shows: the same parameters, the password masked.
        const core::ParamsWString masked(zorvcore::maskConnectStringPassword(text));
        ZORV_FUZZ_CHECK(masked.items().size() == parsed.items().size());
        for (const auto& [name, value] : parsed.items())
            ZORV_FUZZ_CHECK(masked.value(name) == (name.equalsNoCase(u"Pwd") ? WString(u"***") : value));
        // The connect-string builder's one operation: set a value, write every value quoted.
        parsed.set(u"Pwd", text);
        checkRoundTrip(parsed);
        ZORV_FUZZ_CHECK(parsed.value(u"Pwd") == text);
        parsed.remove(u"Pwd");
        ZORV_FUZZ_CHECK(!parsed.has(u"Pwd"));
    }

    // The request road reads the header that the web-server extension sets.
    const std::string connectString(parts[0]);
    const std::string target = "/qorib/ping?" + std::string(parts[1]);
    std::vector<std::pair<std::string, std::string>> headers{{"Ovra-ConnectString", connectString}};
    if (!parts[2].empty()) headers.emplace_back("Ovra-BaseLocation", std::string(parts[2]));
    auto request = host::createHttpRequest({"GET", target, headers, nullptr, "127.0.0.1"});

    WString user, password;
    core::Guid analytics;
    zorvcore::getRequestCredentials(request.get(), user, password, analytics);
    zorvcore::getZoneInfo(request.get(), {});

    WString composed;
    zorvcore::infoBaseService().composeConnectString(request.get(), composed);
    // Whatever the query and the base location say, the infobase stays the publication's.
    const core::ParamsWString original(utf8(connectString));
    const core::ParamsWString result(composed);
    ZORV_FUZZ_CHECK(result.value(u"File") == original.value(u"File"));
    ZORV_FUZZ_CHECK(result.value(u"Srvr") == original.value(u"Srvr"));
    return 0;
}
