// The stream service: XML readers of request bodies and writers of answer
// bodies, the preparation of answers (content encoding, entity tag, cache
// policy), error answers of exceptions, the request headers of ordered
// requests and seances, locale names, and the query text of parameters.
#include <algorithm>
#include <charconv>
#include <new>
#include <string>
#include <string_view>

#include "DataCompositionServices.h"
#include "HttpAnswer.h"
#include "PlatformServices.h"
#include "XmlStreams.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "host/InternalErrorCode.h"

namespace host {

namespace {

constexpr const char* kModule = "platform";
// Kind of the system's own status exceptions; their status is the error code.
constexpr Guid kStatusExceptionKind = core::guid("580392E6-BA49-4280-AC67-FCD6F2180121");
constexpr std::uint32_t kInternalServerError = 500;
constexpr std::uint32_t kNotModified = 304;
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
// codes (0, the negative internal ones of host/InternalErrorCode.h) and every
// other exception answer 500 with the code, kErrorAnyFailure for exceptions
// that carry none of the system's codes.
ErrorStatus errorStatus(const core::Exception& e) {
    if (e.kind() != kStatusExceptionKind) return {kInternalServerError, true, kErrorAnyFailure};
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

// An entity tag goes out in double quotes, so it may hold none itself, nor
// anything else outside the characters of a tag.
bool isEntityTag(std::u16string_view tag) {
    return std::all_of(tag.begin(), tag.end(), [](char16_t c) { return c >= 0x21 && c != u'"' && c != 0x7F; });
}

bool isTagChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

[[noreturn]] void missingArgument(int line, const char* what) {
    throw core::IllegalArgumentException(kModule, line, __FILE__, what);
}

constexpr std::u16string_view kJsonFormat = u"application/json";

class StreamService final : public core::Counted<IStreamService> {
public:
    explicit StreamService(const StreamServiceSettings& settings = {}) : settings_(settings) {
        createCompressionNegotiator(nullptr, ICompressionNegotiator::iid, negotiator_.putVoid());
        if (!negotiator_) throw std::bad_alloc();
    }

    // The data-object source is not needed by these readers: their type
    // factory is the stand-in's own. An empty body is no body.
    ComPtr<xml2::IXmlReader> openRequestReader(core::IUnknown*, IHttpRequest* request) override {
        if (!request) missingArgument(__LINE__, "request != nullptr");
        ComPtr<core::IRandomAccessStream> body = request->getBody();
        if (!body || body->size() == 0) return nullptr;
        return createXmlBodyReader(std::move(body), settings_.maxRequestXml);
    }

    // JSON is written for every user agent.
    WString negotiateTextFormat(const std::vector<WString>& offered, const WString&) override {
        for (const WString& type : offered)
            if (type.equalsNoCase(kJsonFormat)) return WString(kJsonFormat);
        return {};
    }
    ComPtr<xml2::IXmlWriter> openTextWriter(const WString& format, core::IUnknown*, core::IOutputStream* body,
                                            core::IUnknown*, const WString&) override {
        if (!format.equalsNoCase(kJsonFormat)) return nullptr;
        if (!body) missingArgument(__LINE__, "body != nullptr");
        return createJsonTextWriter(ComPtr<core::IOutputStream>(body));
    }

    ComPtr<xml2::IXmlWriter> openResponseWriter(core::IUnknown*, IHttpRequest*, IHttpResponse* response) override {
        if (!response) missingArgument(__LINE__, "response != nullptr");
        ComPtr<core::IOutputStream> body = response->getBodyWriter();
        if (!body) throw core::IllegalStateException(kModule, __LINE__, __FILE__, "the answer has no body writer");
        response->setContentType(u"text/xml", u"utf-8");
        return createXmlBodyWriter(std::move(body));
    }

    // The method does not matter here: the front leaves out the body of an
    // answer to HEAD. A 304 answer of this host drops what is written to it
    // afterwards; the body of another host's answer is emptied here.
    void prepareResponse(IHttpResponse* response, std::uint32_t, std::uint64_t acceptEncoding,
                         const WString& userAgent, const WString* entityTag,
                         const ResponseCachePolicy* policy) override {
        if (!response) missingArgument(__LINE__, "response != nullptr");
        if (entityTag && !isEntityTag(*entityTag)) missingArgument(__LINE__, "entity tag of tag characters");
        const std::uint32_t encoding = negotiator_->negotiateEncoding(acceptEncoding);
        if (encoding != kEncodingNone && negotiator_->acceptsEncoding(userAgent, encoding))
            response->setContentEncoding(encoding);
        if (entityTag) response->setHeader("ETag", u"\"" + *entityTag + u"\"");
        if (policy) response->setCachePolicy(*policy);
        if (response->getStatus() == kNotModified) {
            if (const ComPtr<core::IRandomAccessStream> body = response->getBodyStream()) {
                body->truncate(0);
                body->seek(0);
            }
        }
    }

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
        if (error.withCode) response->setHeaderNarrow(kErrorCodeHeader, std::to_string(error.code));
        response->setContentType(u"text/plain", u"utf-8");
        response->setCachePolicy(ResponseCachePolicy(kCachePolicyNoStore, 0));
        const std::string body = errorBody(e);
        if (body.empty()) return;
        const ComPtr<core::IOutputStream> writer = response->getBodyWriter();
        if (!writer) throw core::IllegalStateException(kModule, __LINE__, __FILE__, "the answer has no body writer");
        writer->write(body.data(), body.size());
    }

    using IStreamService::getRequestSyncId;
    std::int32_t getRequestSyncId(IHttpRequest* request, bool& malformed) override {
        malformed = false;
        NString header;
        if (!request || !request->getHeaderNarrow("zorv-request-sync-id", header)) return -1;
        const std::string_view text(header);
        std::int32_t value = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            malformed = true;
            return -1;
        }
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

    // The web client's seances keep the browser's user agent.
    bool keepsUserAgent(const WString& applicationName) override {
        return applicationName.equalsNoCase(u"WebClient") || applicationName.equalsNoCase(u"WebApp");
    }

    // A request without an application name comes from a browser: the web client.
    bool isWebClientApplication(const WString& applicationName) override {
        return applicationName.empty() || applicationName.equalsNoCase(u"WebClient");
    }
    // 1 Linux, 2 Windows, 3 macOS, as the configuration's properties count them.
    std::int32_t getClientOperatingSystem(const WString& userAgent) override {
        if (userAgent.find(u"Windows") != WString::npos) return 2;
        if (userAgent.find(u"Mac OS X") != WString::npos || userAgent.find(u"Macintosh") != WString::npos) return 3;
        if (userAgent.find(u"Linux") != WString::npos || userAgent.find(u"X11") != WString::npos) return 1;
        return 0;
    }

private:
    StreamServiceSettings settings_;
    ComPtr<ICompressionNegotiator> negotiator_;
};

}  // namespace

ComPtr<IStreamService> createStreamService(const StreamServiceSettings& settings) {
    return core::makeObject<StreamService, IStreamService>(settings);
}

core::Result createStreamService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<StreamService>(outer, iid, out);
}

}  // namespace host
