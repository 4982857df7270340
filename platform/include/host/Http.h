// The host's HTTP request and response objects.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Component.h"
#include "core/Params.h"
#include "core/Streams.h"
#include "core/Strings.h"

namespace host {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

// Request-method codes.
enum MethodCode : std::uint32_t {
    kMethodUnknown = 0,
    kMethodDelete = 2,
    kMethodGet = 3,
    kMethodHead = 4,
    kMethodOptions = 9,
    kMethodPatch = 10,
    kMethodPost = 11,
    kMethodPut = 14,
};

// Host header ids.
enum HeaderId : std::uint32_t {
    kHeaderContentRange = 15,
    kHeaderContentType = 16,
    kHeaderAcceptLanguage = 22,  // the request's locale header
    kHeaderCookie = 24,
    kHeaderRange = 36,
    kHeaderContentDisposition = 42,
    kHeaderLocation = 44,
    kHeaderSetCookie = 48,
};

// Accepted content encodings (bits of IHttpRequest::getAcceptEncoding) and
// content-encoding codes (IHttpResponse::setContentEncoding).
enum AcceptEncodingBits : std::uint64_t { kAcceptGzip = 1, kAcceptDeflate = 2 };
enum ContentEncoding : std::uint32_t { kEncodingNone = 0, kEncodingGzip = 1, kEncodingDeflate = 2 };

// Bits of the flag word of a cache policy. Of a word that has no meaning of
// its own (below) the stream service reads these bits, the strictest first:
// no store, no cache, by entity tag, immutable, keep.
enum CachePolicyBits : std::uint16_t {
    kCacheForVersion = 0x0001,   // the answer stays the same for the configuration's version
    kCacheByEntityTag = 0x0008,  // revalidated by its entity tag (no-cache)
    kCacheNoStore = 0x0010,      // never kept (no-store)
    kCacheNoCache = 0x0020,      // kept only when revalidated (no-cache)
    kCacheKeep = 0x0100,         // kept for the maximum age (max-age)
    kCacheImmutable = 0x0400,    // unchanged for the maximum age (max-age, immutable)
};

// The flag words in use, each with a meaning of its own (a maximum age of 0
// revalidates instead of keeping).
inline constexpr std::uint16_t kCachePolicyNoStore = kCacheNoStore;  // not kept
inline constexpr std::uint16_t kCachePolicyNoStoreNoCache = kCacheNoStore | kCacheNoCache;  // not kept
inline constexpr std::uint16_t kCachePolicyNoStoreNoCacheForVersion =
    kCacheNoStore | kCacheNoCache | kCacheForVersion;  // not kept
inline constexpr std::uint16_t kCachePolicyKeep = kCacheKeep;  // a file without a lifetime: revalidated
inline constexpr std::uint16_t kCachePolicyKeepForVersion =
    kCacheKeep | kCacheForVersion;  // kept for the version, or a file whose lifetime is the maximum age
inline constexpr std::uint16_t kCachePolicyKeepByEntityTag = kCacheKeep | kCacheByEntityTag;  // revalidated
inline constexpr std::uint16_t kCachePolicyKeepByEntityTagForVersion =
    kCacheKeep | kCacheByEntityTag | kCacheForVersion;  // revalidated
inline constexpr std::uint16_t kCachePolicyImmutableForVersion =
    kCacheImmutable | kCacheForVersion;  // immutable for the maximum age
inline constexpr std::uint16_t kCachePolicyImmutableByEntityTagForVersion =
    kCacheImmutable | kCacheByEntityTag | kCacheForVersion;  // revalidated for the version
static_assert(kCachePolicyNoStore == 16 && kCachePolicyNoStoreNoCache == 48 &&
              kCachePolicyNoStoreNoCacheForVersion == 49 && kCachePolicyKeep == 256 &&
              kCachePolicyKeepForVersion == 257 && kCachePolicyKeepByEntityTag == 264 &&
              kCachePolicyKeepByEntityTagForVersion == 265 && kCachePolicyImmutableForVersion == 1025 &&
              kCachePolicyImmutableByEntityTagForVersion == 1033);

// Cache policy of an answer: a flag word (above), the maximum age in seconds
// and two texts (empty in every use so far).
struct ResponseCachePolicy {
    ResponseCachePolicy() = default;
    ResponseCachePolicy(std::uint16_t flags, std::uint32_t maxAge, NString text1 = {}, NString text2 = {})
        : flags(flags), maxAge(maxAge), text1(std::move(text1)), text2(std::move(text2)) {}
    std::uint16_t flags = 0;
    std::uint32_t maxAge = 0;
    std::uint64_t reserved = 0;
    NString text1;
    NString text2;
    std::uint32_t reserved2 = 0;
};
inline constexpr std::uint32_t kImmutableMaxAge = 31536000;

// The status word of IHttpResponse::setStatus: the HTTP status in the low 16
// bits, flags of the caller above them (this host keeps the status alone).
inline constexpr std::uint32_t kStatusCodeMask = 0xFFFF;
inline constexpr std::uint32_t kStatusNoBody = 1u << 16;  // asks for an answer without body
inline constexpr std::uint32_t kStatusOkNoBody = 200 | kStatusNoBody;  // 0x100C8
static_assert(kStatusOkNoBody == 0x100C8);

// HTTP statuses of the download answers.
inline constexpr std::uint32_t kStatusOk = 200;
inline constexpr std::uint32_t kStatusPartialContent = 206;
inline constexpr std::uint32_t kStatusNotModified = 304;
inline constexpr std::uint32_t kStatusRangeNotSatisfiable = 416;

struct IHttpRequest : core::IUnknown {
    static constexpr Guid iid = core::guid("FC2C0E5C-F5A8-4E25-8C12-05A416D107CB");
    virtual WString getUrl() = 0;          // path and query as received
    virtual WString getPath() = 0;         // the URL path, percent-decoded
    virtual WString getQueryString() = 0;  // raw query without "?"
    virtual std::uint32_t getMethod() = 0;
    // Names and values as they stand in the URL; names compare without regard to case.
    virtual const core::ParamMap& getQueryParameters() = 0;
    virtual WString getUserAgent() = 0;
    virtual std::uint64_t getAcceptEncoding() = 0;
    virtual std::vector<WString> getAcceptTypes() = 0;
    virtual WString getContentType() = 0;
    virtual WString getCharset() = 0;
    virtual WString getIfNoneMatch() = 0;
    virtual bool getHeader(const char* name, WString& value) = 0;
    virtual bool getHeaderNarrow(const char* name, NString& value) = 0;
    virtual bool getHeaderById(std::uint32_t id, NString& value) = 0;
    // Every value of a header, in order.
    virtual std::vector<NString> getCookieHeaders(std::uint32_t id) = 0;
    // Credentials of the request itself (HTTP Basic authorisation).
    virtual WString getUser() = 0;
    virtual WString getPassword() = 0;
    // The body as a readable file positioned at its start; null without a body.
    virtual ComPtr<core::IRandomAccessStream> getBody() = 0;
    virtual ComPtr<core::IRandomAccessStream> getBodyFile() = 0;
    // Short description of the requested resource for trace records.
    virtual WString getResourceText() = 0;
    virtual std::vector<WString> getRequestTexts1() = 0;
    virtual std::vector<WString> getRequestTexts2() = 0;
    // The peer's address as the host accepted it (after trusted proxies).
    virtual WString getRemoteAddress() = 0;
};

struct IHttpResponse : core::IUnknown {
    static constexpr Guid iid = core::guid("971748D1-AA85-43F9-B721-04021CDEA505");
    virtual void setStatus(std::uint32_t status) = 0;
    virtual std::uint32_t getStatus() = 0;
    virtual void setContentType(const WString& mimeType, const WString& charset) = 0;
    virtual void setContentEncoding(std::uint32_t encoding) = 0;
    virtual void setCachePolicy(const ResponseCachePolicy& policy) = 0;
    virtual void setHeader(const char* name, const WString& value) = 0;
    virtual void setHeaderNarrow(const char* name, const NString& value) = 0;
    virtual void setHeaderById(std::uint32_t id, const NString& value) = 0;
    virtual void setHeaderValueById(std::uint32_t id, const WString& value) = 0;
    virtual void addHeaderById(std::uint32_t id, const NString& value) = 0;
    // lifetime in seconds; -1 (0xFFFFFFFF) is a session cookie.
    virtual void setCookie(const WString& path, const WString& name, const WString& value, std::int32_t lifetime) = 0;
    // Per-answer values the client reads beside the body (sent as headers).
    virtual void setNamedValue(const WString& name, const WString& value) = 0;
    virtual ComPtr<core::IRandomAccessStream> getBodyStream() = 0;
    virtual ComPtr<core::IOutputStream> getBodyWriter() = 0;
};

}  // namespace host
