// The host's answer object: holds status, headers and body until the answer
// is finished; a large body is spooled to a temporary file.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Streams.h"
#include "host/Answer.h"
#include "host/Http.h"

namespace host {

struct AnswerSettings {
    bool secureCookies = false;               // the publication is served over https
    std::size_t spoolThreshold = 1024 * 1024;  // body bytes kept in memory
};

// What the front sends for a finished answer.
struct AnswerView {
    std::uint32_t status = 0;  // 0: no handler set one
    std::vector<std::pair<std::string, std::string>> headers;  // final headers incl. Content-Type,
                                                               // Cache-Control, Expires, Set-Cookie,
                                                               // named values
    std::uint32_t contentEncoding = kEncodingNone;
    ComPtr<core::IRandomAccessStream> body;  // positioned at 0
    std::uint64_t bodySize = 0;
    // How long the web server holds the answer back before it sends it (IAnswerHold).
    std::uint32_t holdMilliseconds = 0;
};

// The concrete answer (answers IUnknown, IHttpResponse, ICallResponse, IAnswerObject).
class HttpAnswer;
// The view of an answer made by a factory of createResponseFactory; false for foreign objects.
bool viewAnswer(core::IUnknown* answer, AnswerView& view);
// Clears such an answer back to a new one's state (status, encoding, cache
// policy, headers, cookies, named values and body); false for foreign
// objects. A finished answer is refused (IllegalStateException) like every
// other change to it. Writers of the old body no longer reach the answer.
bool resetAnswer(core::IUnknown* answer);
// The cache policy set on such an answer; none when none was set, or for
// foreign objects.
std::optional<ResponseCachePolicy> answerCachePolicy(core::IUnknown* answer);
// The process context service that was handed to such an answer; null when
// none was, or for foreign objects.
ComPtr<core::IUnknown> answerProcessContext(core::IUnknown* answer);

ComPtr<IResponseFactory> createResponseFactory(const AnswerSettings& settings = {});

// An answer leaves the host only once what its request stored is on disk:
// the file infobases commit without waiting for the disk and flush their
// logs for many commits at once. Calls `release` once every commit made in
// the process before this call is on disk, at once when none waits for the
// disk, else from the thread that flushed; `stored` is false when flushing
// failed. `release` must not throw.
void whenStored(std::function<void(bool stored)> release);
// The same, waiting on the calling thread.
bool waitUntilStored();

// The HTTP date (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") of a time in
// seconds since the epoch; "0" (already expired) beyond the years 0-9999.
std::string httpDate(std::int64_t secondsSinceEpoch);

}  // namespace host
