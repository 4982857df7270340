// Small functions that every resource server shares: path segments, the
// values the web-server extension puts into requests, compression, digests,
// byte-pair decoding, log records and path joins.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Logger.h"
#include "core/Streams.h"
#include "host/Http.h"
#include "host/Services.h"

namespace zorvcore {

using core::WString;

// Walks the non-empty segments of a path between '/' separators.
class PathSegmentIterator {
public:
    explicit PathSegmentIterator(const WString& path) : path_(path) {}
    // Moves to the next non-empty segment; false when the path is exhausted.
    bool next();
    std::u16string_view segment() const { return std::u16string_view(path_).substr(begin_, end_ - begin_); }
    WString segmentText() const { return WString(segment()); }
    // The path from the start of the current segment on.
    std::u16string_view rest() const { return std::u16string_view(path_).substr(begin_); }
    // The path after the current segment.
    std::u16string_view remainder() const { return std::u16string_view(path_).substr(end_); }
    const WString& path() const { return path_; }

private:
    void advanceEnd();
    const WString& path_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The text between one pair of enclosing double quotes, else the text itself.
WString unquoteString(const WString& text);
// Three-way comparison with a NUL-terminated text; 0 when equal.
std::int32_t equalsCString(const WString& text, const char16_t* other);

// The data zone of the request: header, given value, query parameter "z",
// then the connect string's "Zn".
WString getZoneInfo(host::IHttpRequest* request, const WString& givenZone);
WString getSafeSessionHeader(host::IHttpRequest* request);
// The request's credentials; without a user of its own, those of the
// connect string and the analytics session. Neither user nor password: the
// operating-system authentication password of the module settings.
void getRequestCredentials(host::IHttpRequest* request, WString& user, WString& password, core::Guid& ansSessionId);
// The platform's build version text.
const WString& getPlatformVersionString();

// Content encoding of an answer; 0 for none.
std::uint32_t negotiateResponseCompression(std::uint64_t acceptedEncodings, const WString& userAgent);
core::ComPtr<host::IHashCalculator> createHashCalculator();
core::ComPtr<core::IRandomAccessStream> getComponent(const core::Guid& clsid);

// Decodes the two-characters-per-byte text of binary parameters from `in`
// to `out`; releases both references on return or failure.
void decodeHexPairStream(core::ComPtr<core::IInputStream>& in, core::ComPtr<core::IOutputStream>& out);

// The translation map shared by copies of a multi-language text.
struct SharedStringMap {
    std::atomic<std::uint32_t> refCount{1};
    std::map<WString, WString> texts;  // language code -> text

    static SharedStringMap* create();
    void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last frees the map. Null does nothing.
    static void release(SharedStringMap* map);
};

// A text with its translations by language, shared between copies until one changes.
class MultiLangString {
public:
    MultiLangString() = default;
    MultiLangString(const MultiLangString& o);
    MultiLangString& operator=(const MultiLangString& o);
    ~MultiLangString() { SharedStringMap::release(map_); }
    void set(const WString& language, const WString& text);
    WString get(const WString& language) const;  // empty when absent
    // The translations by language code (an empty map when there are none).
    const std::map<WString, WString>& translations() const;
    bool empty() const { return !map_ || map_->texts.empty(); }

private:
    SharedStringMap* map_ = nullptr;
};

// Log records: the function name first, then the named values.
void logKeyValue(core::RODE_LoggerBase& logger, core::LogLevel level, int line, const char* file,
                 const char16_t* function, const char16_t* key, const char16_t* value);
void logKeyValueString(core::RODE_LoggerBase& logger, core::LogLevel level, int line, const char* file,
                       const char16_t* function, const char16_t* key, WString value);
void logTwoKeyValues(core::RODE_LoggerBase& logger, core::LogLevel level, int line, const char* file,
                     const char16_t* function, const char16_t* key1, const char16_t* value1, const char16_t* key2,
                     WString value2);

// A platform exception whose text comes from the runtime environment.
core::Exception makeMessageException(std::int32_t code, const WString& argument,
                                     const core::ComPtr<core::IExceptionObject>& inner = nullptr);
inline constexpr core::Guid kMessageExceptionKind = core::guid("A01F465C-ED70-442E-ADA5-847668D7A41C");
inline constexpr core::Guid kMessageException28Id = core::guid("AB1674DF-D2D4-4E38-B24D-FC5AC6CC7C9E");

// The URL query text of the parameters, built by the stream service.
void buildStreamQueryText(WString& result, const core::ParamMap& params, host::CharConverter converter);

// Stream manipulator: the platform's default line separator.
core::BaseOutputStream& writeLineSeparator(core::BaseOutputStream& out);

// Path joins of the registry and the request context.
void appendPathSegment(WString& path, const WString& segment);
WString joinPath(const WString& a, const WString& b);

}  // namespace zorvcore
