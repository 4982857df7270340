// The stream service: error answers of exceptions, the request headers of
// ordered requests and seances, locale names, and the query text of
// parameters.
#include <charconv>
#include <string>
#include <string_view>

#include "HostObject.h"
#include "HttpAnswer.h"
#include "PlatformServices.h"
#include "core/Exception.h"

namespace host {

namespace {

constexpr const char* kModule = "platform";
// Kind of the system's own status exceptions; their status is the error code.
constexpr Guid kStatusExceptionKind = core::guid("580392E6-BA49-4280-AC67-FCD6F2180121");
constexpr std::uint32_t kInternalServerError = 500;
constexpr std::uint32_t kNoStore = 16;  // cache-policy flag: never kept
// The depth bound keeps a (malformed) cyclic chain of causes from looping forever.
constexpr int kMaxCauses = 64;
// Language tags longer than this are not tags (BCP 47 keeps them far shorter).
constexpr std::size_t kMaxLanguageTag = 64;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Status of the answer and the code that "zorv-error-code" carries, if any.
struct ErrorStatus {
    std::uint32_t status;
    bool withCode;
    std::int32_t code;
};

// A status exception with an HTTP status answers that status; its other
// codes (0, the negative internal ones) and every other exception answer 500
// with the code, 0 for exceptions that carry none of the system's codes.
ErrorStatus errorStatus(const core::Exception& e) {
    if (e.kind() != kStatusExceptionKind) return {kInternalServerError, true, 0};
    const std::int32_t code = e.errorCode();
    if (code >= 100 && code <= 599) return {static_cast<std::uint32_t>(code), false, 0};
    return {kInternalServerError, true, code};
}

// The description, then the descriptions of the causes, one a line.
std::string errorBody(const core::Exception& e) {
    std::string body = e.description().toUtf8();
    const core::Exception* current = &e;
    for (int depth = 0; depth < kMaxCauses && current->inner(); ++depth) {
        current = &current->inner()->exception();
        body += '\n';
        body += current->description().toUtf8();
    }
    return body;
}

bool isTagChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

class StreamService final : public HostObject<IStreamService> {
public:
    // The answer is replaced whole: what a handler set or wrote before the
    // failure never reaches the client. An answer of another host has its
    // status and body replaced; its headers stay as they are.
    void writeExceptionResponse(IHttpResponse* response, const core::Exception& e) override {
        if (!response) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "response != nullptr");
        if (!resetAnswer(response)) {
            const ComPtr<core::IRandomAccessStream> body = response->getBodyStream();
            if (body) {
                body->truncate(0);
                body->seek(0);
            }
        }
        const ErrorStatus error = errorStatus(e);
        response->setStatus(error.status);
        if (error.withCode) response->setHeaderNarrow("zorv-error-code", std::to_string(error.code));
        response->setContentType(u"text/plain", u"utf-8");
        response->setCachePolicy(ResponseCachePolicy{kNoStore, 0, {}, {}});
        const std::string body = errorBody(e);
        if (body.empty()) return;
        const ComPtr<core::IOutputStream> writer = response->getBodyWriter();
        if (!writer) throw core::IllegalStateException(kModule, __LINE__, __FILE__, "the answer has no body writer");
        writer->write(body.data(), body.size());
    }

    // A signed 32-bit decimal, blanks around it allowed; -1 otherwise.
    std::int32_t getRequestSyncId(IHttpRequest* request) override {
        NString header;
        if (!request || !request->getHeaderNarrow("zorv-request-sync-id", header)) return -1;
        const std::string_view text = trim(header);
        std::int32_t value = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return -1;
        return value;
    }

    void getRequestSessionId(IHttpRequest* request, Guid& sessionId) override {
        NString header;
        if (!request || !request->getHeaderNarrow("zorv-session", header)) return;
        core::from_string(trim(header), sessionId);
    }

    // The first tag of the list ("ru-RU,ru;q=0.9" gives "ru_RU"). A wildcard
    // or anything that is not a language tag gives an empty name, so that a
    // header cannot name a locale of odd characters.
    WString getLocaleName(const NString& header) override {
        std::string_view first = header;
        first = first.substr(0, first.find(','));
        first = trim(first.substr(0, first.find(';')));
        if (first.empty() || first.size() > kMaxLanguageTag) return {};
        std::string name;
        for (char c : first) {
            if (!isTagChar(c)) return {};
            name.push_back(c == '-' ? '_' : c);
        }
        return WString::fromAscii(name);
    }

    // The host keeps nothing around a request of a seance.
    bool onRequestStart(IHttpRequest*, IHttpResponse*) override { return false; }
    void onRequestEnd(IHttpRequest*, IHttpResponse*) override {}

    // name=value pairs in the map's order, joined by '&', each part
    // percent-encoded from its UTF-8 bytes.
    void buildQueryText(WString& result, const core::ParamMap& params, CharConverter) override {
        WString text;
        for (const auto& [name, value] : params.items()) {
            if (!text.empty()) text += u'&';
            text += core::url_encode(name);
            text += u'=';
            text += core::url_encode(value);
        }
        result = std::move(text);
    }
};

}  // namespace

ComPtr<IStreamService> createStreamService() { return makeObject<StreamService, IStreamService>(); }

}  // namespace host
