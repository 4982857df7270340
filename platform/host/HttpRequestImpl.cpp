// The host's request object: one HTTP exchange as the front received it.
// Everything it answers is worked out once, when it is made; afterwards it
// is only read, so it may be shared between threads. The one thing written
// later, what the library tells it about its call, is kept under a lock.
#include "HttpRequestImpl.h"

#include <mutex>
#include <optional>

#include "core/Base64.h"
#include "core/Params.h"
#include "coreqx/Counted.h"
#include "host/Services.h"

namespace host {

namespace {

// Private id under which a request of this library answers itself.
constexpr Guid kHttpRequestIid = core::guid("3E71A5C8-92D4-4B6F-8A03-D5C6E19B7F24");

struct MethodName {
    std::string_view name;
    std::uint32_t code;
};

// methodCode and methodName both search this table, one by name and the other by code, so a row
// added here serves both directions.
constexpr MethodName kMethods[] = {
    {"GET", kMethodGet},       {"POST", kMethodPost},   {"DELETE", kMethodDelete}, {"HEAD", kMethodHead},
    {"OPTIONS", kMethodOptions}, {"PATCH", kMethodPatch}, {"PUT", kMethodPut},
};

struct HeaderName {
    std::uint32_t id;
    const char* name;
};

constexpr HeaderName kHeaderNames[] = {
    {kHeaderContentRange, "Content-Range"},
    {kHeaderContentType, "Content-Type"},
    {kHeaderAcceptLanguage, "Accept-Language"},
    {kHeaderCookie, "Cookie"},
    {kHeaderRange, "Range"},
    {kHeaderContentDisposition, "Content-Disposition"},
    {kHeaderLocation, "Location"},
    {kHeaderSetCookie, "Set-Cookie"},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text. A text of blanks alone is emptied by the first
// loop, and the second loop's own empty() test keeps back() from being called on it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b) { return core::compareNoCase(a, b) == 0; }

// Splits a header value at commas outside quoted strings.
std::vector<std::string_view> splitList(std::string_view text, char separator) {
    // The parts are views into `text`, so they must not outlive it. There is always at least one
    // part: "" gives one empty part, and "a,,b" gives "a", "" and "b", so callers have to cope
    // with empty items.
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes a backslash hides the next character. Without this skip, the escaped quote
        // in "a\",b" would end the string and its comma would split the value.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last part has no separator after it. An unclosed quote also ends up here, with
    // everything after it in a single part.
    parts.push_back(trim(text.substr(start)));
    return parts;
}

// A parameter value: quoted strings lose their quotes and escapes.
std::string unquote(std::string_view value) {
    // Values that are not enclosed in a pair of quotes come back unchanged.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // The bound leaves out the closing quote: a backslash standing directly before it escapes
        // nothing and is kept as a character. Otherwise the backslash is dropped and the next
        // character copied, so "a\"b" in quotes becomes a"b.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        out.push_back(value[i]);
    }
    return out;
}

// The value of parameter `name` in "type; a=1; name=value"; nullopt when absent.
std::optional<std::string> headerParameter(std::string_view header, std::string_view name) {
    const std::vector<std::string_view> parts = splitList(header, ';');
    // Part 0 is the type itself, so the search starts at 1. Parts without '=' are skipped, and of
    // a repeated parameter the first counts.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t eq = parts[i].find('=');
        if (eq == std::string_view::npos) continue;
        if (sameName(trim(parts[i].substr(0, eq)), name)) return unquote(trim(parts[i].substr(eq + 1)));
    }
    return std::nullopt;
}

// A quality value of zero ("q=0", "q=0.0", "q=0.000") refuses what it follows.
bool refused(std::string_view item) {
    const std::optional<std::string> q = headerParameter(item, "q");
    if (!q || q->empty()) return false;
    // One other character is enough to accept: "0.5" stops at the '5', while "0.00" runs through
    // and refuses.
    for (char c : *q)
        if (c != '0' && c != '.') return false;
    return true;
}

// Turns an Accept-Encoding value into bits. `named` collects the codings the header mentions,
// accepted or refused, so that "*" can be applied after the loop wherever it stood. For "gzip;q=0,
// *" gzip is named but not accepted, and the wildcard then adds deflate alone.
std::uint64_t acceptEncodingBits(std::string_view header) {
    struct Coding {
        std::string_view name;
        std::uint64_t bit;
    };
    // "gzip" and "x-gzip" share one bit, so they count as the same coding; when both appear, the
    // later item decides.
    static constexpr Coding kCodings[] = {{"gzip", kAcceptGzip}, {"x-gzip", kAcceptGzip}, {"deflate", kAcceptDeflate}};
    std::uint64_t accepted = 0, named = 0;
    bool wildcard = false;
    for (std::string_view item : splitList(header, ',')) {
        const std::string_view coding = trim(item.substr(0, item.find(';')));
        const bool refuse = refused(item);
        if (coding == "*") {
            // "*;q=0" only switches the wildcard off; it takes back nothing that was accepted by
            // name.
            wildcard = !refuse;
            continue;
        }
        for (const Coding& c : kCodings) {
            if (!sameName(coding, c.name)) continue;
            named |= c.bit;
            if (refuse) accepted &= ~c.bit;
            else accepted |= c.bit;
        }
    }
    // "*" stands for every coding the header does not name itself.
    if (wildcard) accepted |= (kAcceptGzip | kAcceptDeflate) & ~named;
    return accepted;
}

// Strips "scheme://authority" from an absolute-form target.
std::string_view originForm(std::string_view target) {
    const std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || target.substr(0, scheme).find_first_of("/?") != std::string_view::npos)
        return target;
    const std::size_t path = target.find_first_of("/?", scheme + 3);
    return path == std::string_view::npos ? std::string_view("/") : target.substr(path);
}

// The constructor derives the path, query, parameters, credentials and accept lists from data_,
// and the getters return those or look up headers in data_ on demand. Only processContext_ and
// callFinished_ change later, through the IHostRequest methods, and each access to them takes
// callMutex_.
class HttpRequest final : public core::Counted<IHttpRequest, IHostRequest, ISerializableRequest> {
public:
    explicit HttpRequest(RequestData data) : data_(std::move(data)) {
        // getUrl answers the target as it arrived, with any scheme, authority and fragment; the
        // steps below cut only the local view.
        url_ = WString::fromUtf8(data_.target);
        std::string_view target = originForm(data_.target);
        // The fragment goes before the '?' is looked for, so "/a#b?c" has the path "/a" and no
        // query.
        target = target.substr(0, target.find('#'));
        const std::size_t q = target.find('?');
        const std::string_view rawPath = target.substr(0, q);
        const std::string_view rawQuery = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
        // Decoding comes after the split, so a "%3F" in the path cannot start a query. The query
        // string itself stays encoded, and the parameters are parsed from that raw form.
        path_ = core::url_decode(WString::fromUtf8(rawPath), false);
        query_ = WString::fromUtf8(rawQuery);
        params_ = core::ParamMap::fromQuery(rawQuery);
        method_ = methodCode(data_.method);

        if (const std::string* ct = find("Content-Type")) charset_ = WString::fromUtf8(headerParameter(*ct, "charset").value_or(""));
        if (const std::string* ae = find("Accept-Encoding")) acceptEncoding_ = acceptEncodingBits(*ae);
        if (const std::string* accept = find("Accept")) {
            for (std::string_view item : splitList(*accept, ',')) {
                const std::string_view type = trim(item.substr(0, item.find(';')));
                if (!type.empty()) acceptTypes_.push_back(WString::fromUtf8(type));
            }
        }
        if (const std::string* authorization = find("Authorization")) readBasicCredentials(*authorization);
    }

    WString getUrl() override { return url_; }
    WString getPath() override { return path_; }
    WString getQueryString() override { return query_; }
    std::uint32_t getMethod() override { return method_; }
    const core::ParamMap& getQueryParameters() override { return params_; }
    WString getUserAgent() override { return headerText("User-Agent"); }
    std::uint64_t getAcceptEncoding() override { return acceptEncoding_; }
    std::vector<WString> getAcceptTypes() override { return acceptTypes_; }
    WString getContentType() override { return headerText("Content-Type"); }
    WString getCharset() override { return charset_; }
    WString getIfNoneMatch() override { return headerText("If-None-Match"); }

    bool getHeader(const char* name, WString& value) override {
        // The null test must come first, because a string_view cannot be made from a null pointer.
        // When the header is missing, `value` is left as it was.
        const std::string* v = name ? find(name) : nullptr;
        if (!v) return false;
        value = WString::fromUtf8(*v);
        return true;
    }
    bool getHeaderNarrow(const char* name, NString& value) override {
        const std::string* v = name ? find(name) : nullptr;
        if (!v) return false;
        value = NString(*v);
        return true;
    }
    // An unknown id makes headerName return null, which getHeaderNarrow answers with false.
    bool getHeaderById(std::uint32_t id, NString& value) override { return getHeaderNarrow(headerName(id), value); }
    std::vector<NString> getCookieHeaders(std::uint32_t id) override {
        std::vector<NString> values;
        const char* name = headerName(id);
        if (!name) return values;
        // Unlike find, this collects every header of the name, one entry for each, in arrival
        // order. It works for whichever id the table knows, not just the cookie ones.
        for (const auto& [n, v] : data_.headers)
            if (sameName(n, name)) values.emplace_back(v);
        return values;
    }

    WString getUser() override { return user_; }
    WString getPassword() override { return password_; }

    ComPtr<core::IRandomAccessStream> getBody() override {
        // Each call rewinds and returns the same stream, so callers share one read position, and a
        // new call moves it for those still reading.
        if (data_.body) data_.body->seek(0);
        return data_.body;
    }
    ComPtr<core::IRandomAccessStream> getBodyFile() override { return getBody(); }

    WString getResourceText() override { return WString::fromUtf8(data_.method) + u" " + path_; }
    std::vector<WString> getRequestTexts1() override { return {getRemoteAddress()}; }
    std::vector<WString> getRequestTexts2() override { return {getUserAgent()}; }
    WString getRemoteAddress() override { return WString::fromUtf8(data_.remoteAddress); }

    // IHostRequest. The service is held until the call is finished, so that
    // nothing the request holds outlives the call through it.
    void setProcessContext(IProcessContextService* service) override {
        // Declared before the lock, so destroyed after it: the old service is released once the
        // mutex is free, and code run by that release cannot meet the held lock.
        ComPtr<IProcessContextService> previous(service);
        std::lock_guard lock(callMutex_);
        processContext_.swap(previous);
    }
    void callFinished() override {
        ComPtr<IProcessContextService> released;
        std::lock_guard lock(callMutex_);
        callFinished_ = true;
        processContext_.swap(released);
    }

    // The exchange as it arrived: method, target, headers, peer and body.
    void writeRequest(core::IOutputStream* out) override {
        if (!out) throw core::IllegalArgumentException("platform", __LINE__, "HttpRequestImpl", "out != nullptr");
        writeRequestData(data_, out);
    }

    HostRequestState state() {
        // Both values are read under one lock, so the pair belongs to a single moment.
        std::lock_guard lock(callMutex_);
        return HostRequestState{callFinished_, processContext_ != nullptr};
    }

protected:
    // The pointer leaves as void* and hostRequestState casts it back to HttpRequest*. It must
    // therefore be `this` itself, not one of the interface bases, whose addresses may differ.
    void* findExtra(const Guid& iid) override { return iid == kHttpRequestIid ? this : nullptr; }

private:
    // The first header of that name, compared without regard to case.
    const std::string* find(std::string_view name) const {
        // The returned pointer refers into data_, which stays unchanged after construction, so it
        // is valid as long as the request lives.
        for (const auto& [n, v] : data_.headers)
            if (sameName(n, name)) return &v;
        return nullptr;
    }
    WString headerText(std::string_view name) const {
        const std::string* v = find(name);
        return v ? WString::fromUtf8(*v) : WString();
    }

    // "Basic <base64 of user:password>"; anything malformed leaves both empty.
    void readBasicCredentials(std::string_view header) {
        header = trim(header);
        const std::size_t blank = header.find_first_of(" \t");
        if (blank == std::string_view::npos || !sameName(header.substr(0, blank), "Basic")) return;
        const std::optional<std::string> decoded = core::decode_base64(trim(header.substr(blank + 1)));
        if (!decoded) return;
        // The first colon separates the two, so a password may contain more of them: "user:pa:ss"
        // gives "user" and "pa:ss". Both fields are assigned only after every check has passed.
        const std::size_t colon = decoded->find(':');
        if (colon == std::string::npos) return;
        user_ = WString::fromUtf8(std::string_view(*decoded).substr(0, colon));
        password_ = WString::fromUtf8(std::string_view(*decoded).substr(colon + 1));
    }

    RequestData data_;
    WString url_, path_, query_, charset_, user_, password_;
    core::ParamMap params_;
    std::uint32_t method_ = kMethodUnknown;
    std::uint64_t acceptEncoding_ = 0;
    std::vector<WString> acceptTypes_;

    std::mutex callMutex_;
    ComPtr<IProcessContextService> processContext_;
    bool callFinished_ = false;
};

// Makes request objects again from what writeRequest wrote.
class RequestBuilder final : public core::Counted<IRequestBuilder> {
public:
    ComPtr<core::IUnknown> buildRequest(core::IRandomAccessStream* data) override {
        RequestData request;
        if (!data || !readRequestData(data, request)) return nullptr;
        // The constructor derives everything anew from the data read; the call state is not part
        // of it and starts fresh.
        return ComPtr<core::IUnknown>(createHttpRequest(std::move(request)).get());
    }
};

}  // namespace

core::Result createRequestBuilder(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<RequestBuilder>(outer, iid, out);
}

ComPtr<IHttpRequest> createHttpRequest(RequestData data) {
    return core::makeObject<HttpRequest, IHttpRequest>(std::move(data));
}

bool hostRequestState(core::IUnknown* request, HostRequestState& state) {
    void* self = nullptr;
    if (!request || core::failed(request->queryInterface(kHttpRequestIid, &self)) || !self) return false;
    // adopt takes over the reference that queryInterface added, so it is given back when `own`
    // goes out of scope.
    const ComPtr<HttpRequest> own = ComPtr<HttpRequest>::adopt(static_cast<HttpRequest*>(self));
    state = own->state();
    return true;
}

std::uint32_t methodCode(std::string_view method) {
    // The comparison is exact, as method names are case-sensitive: "get" gives kMethodUnknown.
    for (const MethodName& m : kMethods)
        if (m.name == method) return m.code;
    return kMethodUnknown;
}

const char* headerName(std::uint32_t id) {
    for (const HeaderName& h : kHeaderNames)
        if (h.id == id) return h.name;
    return nullptr;
}

std::string_view methodName(std::uint32_t code) {
    for (const MethodName& m : kMethods)
        if (m.code == code) return m.name;
    return {};
}

}  // namespace host
