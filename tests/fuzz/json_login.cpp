// The login's JSON body over any bytes: readCredFromBody over a POST whose
// body is the input, through the platform's JSON component. The readers
// refuse malformed text with json::JSONReaderException and nothing else
// escapes; a text they refuse gives no credentials, and credentials read
// from an accepted text are the string after a "cred" property of it.
// Input: the request body.
#include "FuzzSupport.h"
#include "HttpRequestImpl.h"
#include "core/Logger.h"
#include "core/Streams.h"
#include "host/Login.h"
#include "session/Credentials.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        core::RODE_LoggerBase::setLevel(core::LogLevel::Off);  // refusals are reported; keep the run's output small
        return true;
    }();
    (void)quiet;
    process();
    const auto bytes = bytesOf(data, size);

    host::RequestData request;
    request.method = "POST";
    request.target = "/qorib/login?version=8.3.19.1229";
    request.headers = {{"Host", "127.0.0.1"}, {"Content-Type", "application/json; charset=utf-8"}};
    request.body = streamOf(bytes);
    request.remoteAddress = "127.0.0.1";
    auto http = host::createHttpRequest(std::move(request));
    ZORV_FUZZ_CHECK(http);
    const WString cred = zorvcore::readCredFromBody(http.get());

    std::vector<std::pair<json::JsonTokenType, WString>> tokens;
    const bool accepted = readJsonTokens(bytes, tokens);
    if (!accepted) {
        ZORV_FUZZ_CHECK(cred.empty());
        return 0;
    }
    if (cred.empty()) return 0;
    bool found = false;
    for (std::size_t i = 0; i + 1 < tokens.size() && !found; ++i)
        found = tokens[i].first == json::kTokenPropertyName && tokens[i].second == u"cred" &&
                tokens[i + 1].second == cred;
    ZORV_FUZZ_CHECK(found);
    return 0;
}
