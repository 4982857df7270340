/*
 * Reads paths, headers and connect strings of requests into plain values, and adds helpers for
 * streams, log records, comparison and path joins. The request readers try their sources in a
 * fixed order, so moving a lookup changes which value wins. Copies of a MultiLangString share one
 * reference-counted map until set() gives the writer its own. Services are looked up at each use;
 * a missing one means no compression, an empty message text or an exception, depending on the
 * function.
 */
#include "RequestUtilities.h"

#include <algorithm>
#include <cstring>

#include "ComponentGlue.h"
#include "MethodRef.h"
#include "ModuleSettings.h"
#include "core/Params.h"
#include "tova/tova.h"

namespace zorvcore {

// --- path segments ---------------------------------------------------------

void PathSegmentIterator::advanceEnd() {
    std::size_t slash = path_.find(u'/', end_);
    end_ = slash == WString::npos ? path_.size() : slash;
}

// begin_ and end_ bound the current segment and are both 0 before the first call. For "/a//b" the
// calls give the ranges 1 to 2 and 4 to 5, then false. After a false result the range may be empty
// or still cover the last segment, so use segment() only after true.
bool PathSegmentIterator::next() {
    const std::size_t n = path_.size();
    if (end_ == n) return false;
    if (begin_ == end_ && path_[begin_] == u'/') {
        ++begin_;
        ++end_;
    } else {
        begin_ = end_;
        if (begin_ < n && path_[begin_] == u'/') ++begin_;
        end_ = begin_;
        advanceEnd();
    }
    while (begin_ == end_) {
        if (end_ == n) return false;
        if (path_[end_] == u'/') {
            begin_ = ++end_;
        } else {
            advanceEnd();
        }
    }
    return true;
}

WString unquoteString(const WString& text) {
    // The length check keeps a lone quote, which is first and last character at once; two quotes
    // alone become an empty text.
    if (text.size() > 1 && text.front() == u'"' && text.back() == u'"') return WString(text.substr(1, text.size() - 2));
    return text;
}

std::int32_t equalsCString(const WString& text, const char16_t* other) {
    return core::compare(text, other ? std::u16string_view(other) : std::u16string_view());
}

// --- values of the web-server extension ------------------------------------

WString getZoneInfo(host::IHttpRequest* request, const WString& givenZone) {
    WString value;
    if (request->getHeader("Ovra-ZoneInfo", value) && !value.empty()) return value;
    if (!givenZone.empty()) return givenZone;
    // Presence decides here, not content: even an empty "z" ends the search before the connect
    // string. It is the one source that is URL-decoded here.
    if (request->getQueryParameters().get(u"z", value)) return core::url_decode(value);
    if (request->getHeader("Ovra-ConnectString", value) && !value.empty()) {
        WString zone;
        if (core::ParamsWString(value).get(u"Zn", zone)) return zone;
    }
    return {};
}

WString getSafeSessionHeader(host::IHttpRequest* request) {
    WString value;
    request->getHeader("Ovra-SafeSession", value);
    return value;
}

void getRequestCredentials(host::IHttpRequest* request, WString& user, WString& password, core::Guid& ansSessionId) {
    user = request->getUser();
    password = request->getPassword();
    // The connect string and the analytics session count only when the request names no user;
    // otherwise ansSessionId keeps the caller's value.
    if (user.empty()) {
        WString connectString;
        if (request->getHeader("Ovra-ConnectString", connectString)) {
            core::ParamsWString params(connectString);
            // The password is taken only together with a user, so "Pwd" without "Usr" leaves the
            // request's own password in place.
            if (params.get(u"Usr", user)) params.get(u"Pwd", password);
        }
        core::NString ansSession;
        if (request->getHeaderNarrow("ans-session", ansSession)) core::from_string(std::string_view(ansSession), ansSessionId);
    }
    // Must follow the lookups above, because a user found there prevents the replacement. The user
    // itself stays blank.
    if (user.isBlank() && password.isBlank()) password = moduleSettings().osAuthenticationPassword;
}

const WString& getPlatformVersionString() {
    static const WString version = WString::fromUtf8(kModuleVersion);
    return version;
}

// --- answers ---------------------------------------------------------------

std::uint32_t negotiateResponseCompression(std::uint64_t acceptedEncodings, const WString& userAgent) {
    auto negotiator = core::createObject<host::ICompressionNegotiator>(host::ICompressionNegotiator::clsid);
    if (!negotiator) return host::kEncodingNone;
    std::uint32_t encoding = negotiator->negotiateEncoding(acceptedEncodings);
    negotiator.reset();
    if (!userAgent.empty()) {
        // The second negotiator can only withdraw the chosen encoding, not pick another. Without a
        // user agent, or if this object cannot be created, the first choice stands.
        auto agentCheck = core::createObject<host::ICompressionNegotiator>(host::ICompressionNegotiator::clsid);
        if (agentCheck && !agentCheck->acceptsEncoding(userAgent, encoding)) encoding = host::kEncodingNone;
    }
    return encoding;
}

core::ComPtr<host::IHashCalculator> createHashCalculator() {
    return core::createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
}

core::ComPtr<core::IRandomAccessStream> getComponent(const core::Guid& clsid) {
    return core::createObject<core::IRandomAccessStream>(clsid);
}

void decodeHexPairStream(core::ComPtr<core::IInputStream>& in, core::ComPtr<core::IOutputStream>& out) {
    // The members refer to the caller's own pointers, so the destructor clears those. It is set up
    // before the null check so that a call with only one stream releases that one too.
    struct ReleaseBoth {
        core::ComPtr<core::IInputStream>& in;
        core::ComPtr<core::IOutputStream>& out;
        ~ReleaseBoth() {
            in.reset();
            out.reset();
        }
    } release{in, out};
    if (!in || !out) throw core::IllegalArgumentException(kModuleName, __LINE__, "RequestUtilities", "in && out");

    constexpr std::size_t kBlockSize = 16384;
    // One byte in front of each block holds the half of a pair that the
    // previous read ended on, so a pair is never split between reads.
    std::uint8_t block[kBlockSize + 1];
    std::uint8_t decoded[kBlockSize / 2 + 1];
    std::size_t carried = 0;
    for (;;) {
        std::size_t read = in->read(block + carried, kBlockSize);
        if (read == 0) break;
        std::size_t total = carried + read;
        std::size_t pairs = total / 2;
        // Subtracting 3 and keeping the low 8 bits cancels the offset 48 that '0' gives both
        // characters: "41" makes (52 - 3) * 16 + 49 = 833, and 833 - 768 = 65, which is 0x41. The
        // half-byte values 0 to 15 are thus the consecutive characters '0' to '?'.
        for (std::size_t i = 0; i < pairs; ++i)
            decoded[i] = static_cast<std::uint8_t>((block[2 * i] - 3) * 16 + block[2 * i + 1]);
        if (pairs) out->write(decoded, pairs);
        // After 5 bytes two pairs are written and the fifth byte moves to block[0]; the next read
        // starts at block[1] and brings its partner.
        carried = total % 2;
        if (carried) block[0] = block[total - 1];
    }
    // A final byte without a partner encodes nothing and is dropped.
}

// --- shared translation maps -----------------------------------------------

SharedStringMap* SharedStringMap::create() {
    // Memory from tova_new has to go back through tova_delete_size with the same size, as
    // release() does; a plain delete would not match. The first reference belongs to the caller.
    void* memory = tova_new(sizeof(SharedStringMap));
    return ::new (memory) SharedStringMap();
}

void SharedStringMap::release(SharedStringMap* map) {
    if (!map) return;
    // fetch_sub returns the count before the subtraction, so 1 marks the last owner.
    // Acquire-release order makes the other owners' writes visible before destruction.
    if (map->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        map->~SharedStringMap();
        tova_delete_size(map, sizeof(SharedStringMap));
    }
}

MultiLangString::MultiLangString(const MultiLangString& o) : map_(o.map_) {
    if (map_) map_->addRef();
}

MultiLangString& MultiLangString::operator=(const MultiLangString& o) {
    // Adding before releasing matters in a self-assignment with one owner: the reverse order would
    // free the map that is stored again below.
    if (o.map_) o.map_->addRef();
    SharedStringMap::release(map_);
    map_ = o.map_;
    return *this;
}

void MultiLangString::set(const WString& language, const WString& text) {
    if (!map_) {
        map_ = SharedStringMap::create();
    } else if (map_->refCount.load(std::memory_order_acquire) > 1) {
        // Other copies hold this map too, so the change goes into a duplicate. With a count of 1
        // the map is changed in place.
        SharedStringMap* own = SharedStringMap::create();
        own->texts = map_->texts;
        SharedStringMap::release(map_);
        map_ = own;
    }
    map_->texts[language] = text;
}

WString MultiLangString::get(const WString& language) const {
    if (!map_) return {};
    auto it = map_->texts.find(language);
    return it == map_->texts.end() ? WString() : it->second;
}

const std::map<WString, WString>& MultiLangString::translations() const {
    // The reference leads into the shared map itself. Do not keep it across a later set(),
    // assignment or destruction of this object, which may free that map.
    static const std::map<WString, WString> none;
    return map_ ? map_->texts : none;
}

// --- log records -----------------------------------------------------------

void logKeyValue(core::RODE_LoggerBase& logger, core::LogLevel level, int line, const char* file,
                 const char16_t* function, const char16_t* key, const char16_t* value) {
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function}, {key, value ? value : u""}};
    logger.log(level, properties, 2, nullptr, line, file);
}

void logKeyValueString(core::RODE_LoggerBase& logger, core::LogLevel level, int line, const char* file,
                       const char16_t* function, const char16_t* key, WString value) {
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function}, {key, std::move(value)}};
    logger.log(level, properties, 2, nullptr, line, file);
}

void logTwoKeyValues(core::RODE_LoggerBase& logger, core::LogLevel level, int line, const char* file,
                     const char16_t* function, const char16_t* key1, const char16_t* value1, const char16_t* key2,
                     WString value2) {
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function},
                                            {key1, value1 ? value1 : u""},
                                            {key2, std::move(value2)}};
    logger.log(level, properties, 3, nullptr, line, file);
}

// --- exceptions and stream-service functions --------------------------------

core::Exception makeMessageException(std::int32_t code, const WString& argument,
                                     const core::ComPtr<core::IExceptionObject>& inner) {
    WString text;
    if (auto* environment = core::queryService<host::IRuntimeEnvironment>())
        text = environment->getMessageText(code, argument);
    core::ExceptionCategories categories;
    core::Guid id = core::kNullGuid;
    if (code == 28) {
        categories.set(0);
        id = kMessageException28Id;
    }
    core::Exception e(kMessageExceptionKind, text, inner, id, categories, {});
    e.setErrorCode(code);
    return e;
}

void buildStreamQueryText(WString& result, const core::ParamMap& params, host::CharConverter converter) {
    auto* service = core::queryService<host::IStreamService>();
    if (!service) throw core::IllegalStateException(kModuleName, __LINE__, "RequestUtilities", "stream service");
    service->buildQueryText(result, params, converter);
}

core::BaseOutputStream& writeLineSeparator(core::BaseOutputStream& out) { return out << core::kDefaultLineSeparator; }

// --- module references -----------------------------------------------------

std::int32_t compareMethodDefEntry(const MethodRef& a, const MethodRef& b) {
    // The first difference decides, in the order kind, names, ids, value, version. Names that
    // differ only in letter case count as equal.
    if (&a == &b) return 0;
    auto difference = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::int32_t>(x - y); };
    if (a.kind != b.kind) return difference(a.kind, b.kind);
    if (int r = core::compareNoCase(a.firstText, b.firstText)) return r;
    if (int r = core::compareNoCase(a.ownerName, b.ownerName)) return r;
    auto compareBytes = [](const core::Guid& x, const core::Guid& y) -> std::int32_t {
        for (std::size_t i = 0; i < x.bytes.size(); ++i)
            if (x.bytes[i] != y.bytes[i]) return static_cast<std::int32_t>(x.bytes[i]) - y.bytes[i];
        return 0;
    };
    if (std::int32_t r = compareBytes(a.firstId, b.firstId)) return r;
    if (std::int32_t r = compareBytes(a.secondId, b.secondId)) return r;
    if (a.value != b.value) return difference(a.value, b.value);
    int r = std::memcmp(a.version.data(), b.version.data(), a.version.size());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// --- path joins ------------------------------------------------------------

void appendPathSegment(WString& path, const WString& segment) {
    // A segment with its own '/' is added unchanged. "a" and "b" give "a/b", and an empty path
    // gives "/b".
    if (segment.startsWith(u"/")) {
        path += segment;
    } else if (!path.empty() && path.back() == u'/') {
        path += segment;
    } else {
        path += u'/';
        path += segment;
    }
}

WString joinPath(const WString& a, const WString& b) {
    WString result = u"/";
    if (!a.empty()) result += a.startsWith(u"/") ? std::u16string_view(a).substr(1) : std::u16string_view(a);
    if (!b.empty()) {
        // b is expected to start with '/'. For "a/" and "/b" the result so far is "/a/", so b
        // loses its first character and "/a/b" comes out; otherwise b's own '/' separates the two.
        if (result.back() == u'/')
            result += std::u16string_view(b).substr(1);
        else
            result += b;
    }
    return result;
}

}  // namespace zorvcore
