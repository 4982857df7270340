// The host's answer object and its factory. An answer holds status, headers
// and body until it is finished; the body stays in memory up to a threshold
// and moves to a temporary file beyond it. An answer is written by one
// handler at a time and read by the front after it is finished.
#include "HttpAnswer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "HttpRequestImpl.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "host/StorageDurability.h"

namespace host {

namespace {

constexpr const char* kModule = "platform";
constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::uint32_t kNotModified = 304;

// Private id under which an answer of this library answers itself.
constexpr Guid kHttpAnswerIid = core::guid("C54A0E92-7B1D-4E36-A8F5-3D9B6C20E471");

[[noreturn]] void refuse(int line, const char* what) {
    throw core::IllegalArgumentException(kModule, line, __FILE__, what);
}

// Header names are HTTP tokens.
bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isHeaderName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(c); });
}

// No header value may start another header line.
bool isHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void checkHeaderName(std::string_view name) {
    if (!isHeaderName(name)) refuse(__LINE__, "header name is not a token");
}

void checkHeaderValue(std::string_view value) {
    if (!isHeaderValue(value)) refuse(__LINE__, "header value contains a line break");
}

// Cookie names and values: no separators, blanks or control characters.
void checkCookiePart(std::string_view part, bool isName) {
    if (isName && part.empty()) refuse(__LINE__, "cookie name is empty");
    for (unsigned char c : part) {
        if (c < 0x20 || c == 0x7F || c == ';' || c == ',' || c == ' ' || (isName && c == '='))
            refuse(__LINE__, "cookie name or value contains a separator");
    }
}

void checkCookiePath(std::string_view path) {
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F || c == ';') refuse(__LINE__, "cookie path contains a separator");
}

// Cache-Control and Expires of an answer, from its cache policy (flag word
// and maximum age). One table: the first row with (flags & mask) == value
// decides. The flag words in use have rows of their own; any other word is
// decided by its bits (host/Http.h), the strictest first: no-store, no-cache,
// no-cache (revalidated by entity tag), max-age=<maxAge> with immutable,
// max-age=<maxAge>; a word with none of these bits is not kept. A row that keeps the answer
// for its maximum age revalidates (no-cache) when the age is 0. Every answer
// is private, since it may belong to a session; an answer without a policy
// and an error answer (final status >= 400) are never kept. Expires helps
// older clients: 0 beside no-store, now + maxAge beside a max-age.
enum class Keeping { NotKept, Revalidated, ForMaxAge, ImmutableForMaxAge };
struct CacheRule {
    std::uint16_t mask;
    std::uint16_t value;
    Keeping keeping;
};
constexpr std::uint16_t kWord = 0xFFFF;
constexpr CacheRule kCacheRules[] = {
    {kWord, kCachePolicyNoStore, Keeping::NotKept},
    {kWord, kCachePolicyNoStoreNoCache, Keeping::NotKept},
    {kWord, kCachePolicyNoStoreNoCacheForVersion, Keeping::NotKept},
    {kWord, kCachePolicyKeep, Keeping::Revalidated},  // a file without a lifetime
    {kWord, kCachePolicyKeepForVersion, Keeping::ForMaxAge},
    {kWord, kCachePolicyKeepByEntityTag, Keeping::Revalidated},
    {kWord, kCachePolicyKeepByEntityTagForVersion, Keeping::Revalidated},
    {kWord, kCachePolicyImmutableForVersion, Keeping::ImmutableForMaxAge},
    {kWord, kCachePolicyImmutableByEntityTagForVersion, Keeping::Revalidated},
    {kCacheNoStore, kCacheNoStore, Keeping::NotKept},
    {kCacheNoCache, kCacheNoCache, Keeping::Revalidated},
    {kCacheByEntityTag, kCacheByEntityTag, Keeping::Revalidated},
    {kCacheImmutable, kCacheImmutable, Keeping::ImmutableForMaxAge},
    {kCacheKeep, kCacheKeep, Keeping::ForMaxAge},
};

struct CacheHeaders {
    std::string cacheControl;
    std::string expires;  // empty: no Expires line
};

CacheHeaders cacheHeaders(const std::optional<ResponseCachePolicy>& policy, std::uint32_t status) {
    const std::uint32_t finalStatus = status ? status : 200;
    Keeping keeping = Keeping::NotKept;
    std::uint32_t maxAge = 0;
    if (policy && finalStatus < 400) {
        maxAge = policy->maxAge;
        for (const CacheRule& rule : kCacheRules) {
            if ((policy->flags & rule.mask) != rule.value) continue;
            keeping = rule.keeping;
            break;
        }
    }
    if ((keeping == Keeping::ForMaxAge || keeping == Keeping::ImmutableForMaxAge) && maxAge == 0)
        keeping = Keeping::Revalidated;
    switch (keeping) {
    case Keeping::NotKept:
        return {"private, no-store", "0"};
    case Keeping::Revalidated:
        return {"private, no-cache", {}};
    case Keeping::ForMaxAge:
    case Keeping::ImmutableForMaxAge: {
        std::string text = "private, max-age=" + std::to_string(maxAge);
        if (keeping == Keeping::ImmutableForMaxAge) text += ", immutable";
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        return {std::move(text), httpDate(now + maxAge)};
    }
    }
    return {"private, no-store", "0"};
}

bool isCacheLine(std::string_view name) {
    return core::compareNoCase(name, std::string_view("Cache-Control")) == 0 ||
           core::compareNoCase(name, std::string_view("Expires")) == 0;
}

[[noreturn]] void finishedAnswer(int line) {
    throw core::IllegalStateException(kModule, line, __FILE__, "the answer is finished");
}

// The body: a memory stream up to the threshold, then a temporary file with
// the same content. Answers IRandomAccessStream, IOutputStream and IInputStream.
class BodySpool final : public core::Counted<core::IRandomAccessStream, core::IOutputStream, core::IInputStream> {
public:
    explicit BodySpool(std::size_t threshold) : threshold_(threshold), stream_(core::create_memory_stream()) {}

    std::size_t read(void* buffer, std::size_t size) override { return stream_->read(buffer, size); }
    void write(const void* data, std::size_t size) override {
        if (sealed_) finishedAnswer(__LINE__);
        if (!size || discarding_) return;
        if (!spilled_ && std::max<std::uint64_t>(stream_->size(), stream_->position() + size) > threshold_) spill();
        stream_->write(data, size);
    }
    void flush() override { stream_->flush(); }
    void seek(std::uint64_t position) override { stream_->seek(position); }
    std::uint64_t position() const override { return stream_->position(); }
    std::uint64_t size() const override { return stream_->size(); }
    void truncate(std::uint64_t size) override {
        if (sealed_) finishedAnswer(__LINE__);
        stream_->truncate(size);
    }

    void seal() { sealed_ = true; }
    // While discarding, the body is empty and writes are dropped.
    void setDiscarding(bool discarding) {
        discarding_ = discarding;
        if (discarding) {
            stream_->truncate(0);
            stream_->seek(0);
        }
    }
    // Where the bytes are now (a memory stream or the temporary file).
    ComPtr<core::IRandomAccessStream> current() const { return stream_; }

private:
    void spill() {
        ComPtr<core::IRandomAccessStream> file = core::create_unnamed_temp_file();
        const std::uint64_t at = stream_->position();
        stream_->seek(0);
        std::string chunk(kCopyChunk, '\0');
        while (std::size_t n = stream_->read(chunk.data(), chunk.size())) file->write(chunk.data(), n);
        file->seek(at);
        stream_ = std::move(file);
        spilled_ = true;
    }

    std::size_t threshold_;
    ComPtr<core::IRandomAccessStream> stream_;
    bool spilled_ = false;
    bool sealed_ = false;
    bool discarding_ = false;
};

using Lines = std::vector<std::pair<std::string, std::string>>;

// Replaces every line of that name (compared without regard to case) by one
// line in the place of the first.
void replaceLine(Lines& lines, std::string_view name, std::string value) {
    auto same = [&](const auto& line) { return core::compareNoCase(line.first, name) == 0; };
    auto first = std::find_if(lines.begin(), lines.end(), same);
    if (first == lines.end()) {
        lines.emplace_back(std::string(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    lines.erase(std::remove_if(std::next(first), lines.end(), same), lines.end());
}

// Stored form: "ZANS", version, status, encoding, finished, the cache policy
// (present, flag word, maxAge, reserved, text1, text2, reserved2), headers,
// named values and the body; numbers little-endian, texts and the body
// prefixed by their length.
constexpr char kMagic[4] = {'Z', 'A', 'N', 'S'};
constexpr std::uint32_t kFormatVersion = 2;

class Writer {
public:
    explicit Writer(core::IOutputStream* out) : out_(out) {}
    void bytes(const void* data, std::size_t size) {
        if (size) out_->write(data, size);
    }
    void u8(std::uint8_t v) { bytes(&v, 1); }
    void u32(std::uint32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 4);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    void lines(const Lines& lines) {
        u32(static_cast<std::uint32_t>(lines.size()));
        for (const auto& [name, value] : lines) {
            text(name);
            text(value);
        }
    }

private:
    core::IOutputStream* out_;
};

// Reads the stored form without ever asking for more than the stream holds.
class Reader {
public:
    explicit Reader(core::IRandomAccessStream* in) : in_(in), left_(in->size()) {}
    std::uint64_t left() const { return left_; }
    bool bytes(void* data, std::size_t size) {
        if (size > left_) return false;
        auto* p = static_cast<char*>(data);
        for (std::size_t done = 0; done < size;) {
            const std::size_t n = in_->read(p + done, size - done);
            if (!n) return false;
            done += n;
        }
        left_ -= size;
        return true;
    }
    bool u8(std::uint8_t& v) { return bytes(&v, 1); }
    bool u32(std::uint32_t& v) {
        unsigned char b[4];
        if (!bytes(b, 4)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
        return true;
    }
    bool u64(std::uint64_t& v) {
        std::uint32_t lo, hi;
        if (!u32(lo) || !u32(hi)) return false;
        v = lo | static_cast<std::uint64_t>(hi) << 32;
        return true;
    }
    bool text(std::string& s) {
        std::uint32_t size;
        if (!u32(size) || size > left_) return false;
        s.resize(size);
        return bytes(s.data(), size);
    }
    bool lines(Lines& lines) {
        std::uint32_t count;
        if (!u32(count) || count > left_ / 8) return false;  // each line holds two lengths at least
        lines.resize(count);
        for (auto& [name, value] : lines)
            if (!text(name) || !text(value) || !isHeaderName(name) || !isHeaderValue(value)) return false;
        return true;
    }

private:
    core::IRandomAccessStream* in_;
    std::uint64_t left_;
};

}  // namespace

class HttpAnswer final : public core::Counted<IHttpResponse, ICallResponse, IAnswerObject> {
public:
    explicit HttpAnswer(const AnswerSettings& settings)
        : settings_(settings), spool_(core::makeObject<BodySpool, BodySpool>(settings.spoolThreshold)) {}

    // IHttpResponse
    // A 304 answer has no body: setting it empties the body, and what is
    // written while the status stays 304 is dropped.
    // The HTTP status is the low 16 bits; the bits above are flags of the
    // caller that this host does not use.
    void setStatus(std::uint32_t status) override {
        checkOpen(__LINE__);
        status_ = status & kStatusCodeMask;
        spool_->setDiscarding(status_ == kNotModified);
    }
    std::uint32_t getStatus() override { return status_; }

    void setContentType(const WString& mimeType, const WString& charset) override {
        std::string value = mimeType.toUtf8();
        if (!charset.empty()) value += "; charset=" + charset.toUtf8();
        setLine(headers_, "Content-Type", std::move(value));
    }
    void setContentEncoding(std::uint32_t encoding) override {
        checkOpen(__LINE__);
        encoding_ = encoding;
    }
    void setCachePolicy(const ResponseCachePolicy& policy) override {
        checkOpen(__LINE__);
        policy_ = policy;
    }
    void setHeader(const char* name, const WString& value) override { setLine(headers_, checkedName(name), value.toUtf8()); }
    void setHeaderNarrow(const char* name, const NString& value) override { setLine(headers_, checkedName(name), value); }
    void setHeaderById(std::uint32_t id, const NString& value) override { setById(id, value); }
    void setHeaderValueById(std::uint32_t id, const WString& value) override { setById(id, value.toUtf8()); }
    void addHeaderById(std::uint32_t id, const NString& value) override { addLine(nameOfId(id), value); }

    // "name=value; Path=path; HttpOnly; SameSite=Lax", then "; Secure" over
    // https and "; Max-Age=N" unless it is a session cookie (negative lifetime).
    void setCookie(const WString& path, const WString& name, const WString& value, std::int32_t lifetime) override {
        const std::string n = name.toUtf8(), v = value.toUtf8(), p = path.toUtf8();
        checkCookiePart(n, true);
        checkCookiePart(v, false);
        checkCookiePath(p);
        std::string line = n + "=" + v;
        if (!p.empty()) line += "; Path=" + p;
        line += "; HttpOnly; SameSite=Lax";
        if (settings_.secureCookies) line += "; Secure";
        if (lifetime >= 0) line += "; Max-Age=" + std::to_string(lifetime);
        addLine("Set-Cookie", std::move(line));
    }

    void setNamedValue(const WString& name, const WString& value) override {
        const std::string n = name.toUtf8();
        setLine(namedValues_, checkedName(n.c_str()), value.toUtf8());
    }

    ComPtr<core::IRandomAccessStream> getBodyStream() override { return ComPtr<core::IRandomAccessStream>(spool_.get()); }
    ComPtr<core::IOutputStream> getBodyWriter() override { return ComPtr<core::IOutputStream>(spool_.get()); }

    // ICallResponse
    void finish() override {
        finished_ = true;
        spool_->seal();
    }
    bool isFinished() override { return finished_; }

    // Kept for the answer's life; the service lives as long as the process
    // and holds no answers, so no cycle arises.
    void setProcessContext(core::IUnknown* processContextService) override {
        processContext_ = ComPtr<core::IUnknown>(processContextService);
    }
    ComPtr<core::IUnknown> processContext() const { return processContext_; }
    const std::optional<ResponseCachePolicy>& cachePolicy() const { return policy_; }

    // Everything the answer's content holds goes; a fresh body takes the old
    // one's place, so that a writer still held elsewhere writes past the answer.
    void reset() {
        checkOpen(__LINE__);
        status_ = 0;
        encoding_ = kEncodingNone;
        policy_.reset();
        headers_.clear();
        namedValues_.clear();
        spool_ = core::makeObject<BodySpool, BodySpool>(settings_.spoolThreshold);
    }

    void writeAnswer(core::IOutputStream* out) override {
        if (!out) refuse(__LINE__, "no output stream");
        Writer w(out);
        w.bytes(kMagic, sizeof kMagic);
        w.u32(kFormatVersion);
        w.u32(status_);
        w.u32(encoding_);
        w.u8(finished_ ? 1 : 0);
        w.u8(policy_ ? 1 : 0);
        const ResponseCachePolicy policy = policy_.value_or(ResponseCachePolicy{});
        w.u32(policy.flags);
        w.u32(policy.maxAge);
        w.u64(policy.reserved);
        w.text(policy.text1);
        w.text(policy.text2);
        w.u32(policy.reserved2);
        w.lines(headers_);
        w.lines(namedValues_);
        const ComPtr<core::IRandomAccessStream> body = spool_->current();
        const std::uint64_t at = body->position();
        w.u64(body->size());
        body->seek(0);
        std::string chunk(kCopyChunk, '\0');
        while (std::size_t n = body->read(chunk.data(), chunk.size())) w.bytes(chunk.data(), n);
        body->seek(at);
    }

    // IAnswerObject
    std::int32_t getCompressionLevel() override { return 0; }

    // Rebuilds the state that writeAnswer stored; false when it is not an answer.
    bool restore(core::IRandomAccessStream* in) {
        Reader r(in);
        char magic[4];
        std::uint32_t version, flags, maxAge, reserved2;
        std::uint64_t reserved;
        std::uint8_t finished, hasPolicy;
        std::string text1, text2;
        if (!r.bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
        if (!r.u32(version) || version != kFormatVersion) return false;
        if (!r.u32(status_) || !r.u32(encoding_) || !r.u8(finished) || !r.u8(hasPolicy) || finished > 1 ||
            hasPolicy > 1)
            return false;
        if (!r.u32(flags) || flags > 0xFFFF || !r.u32(maxAge) || !r.u64(reserved) || !r.text(text1) ||
            !r.text(text2) || !r.u32(reserved2))
            return false;
        if (!r.lines(headers_) || !r.lines(namedValues_)) return false;
        std::uint64_t bodySize;
        if (!r.u64(bodySize) || bodySize != r.left()) return false;
        std::string chunk(kCopyChunk, '\0');
        for (std::uint64_t left = bodySize; left;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            if (!r.bytes(chunk.data(), n)) return false;
            spool_->write(chunk.data(), n);
            left -= n;
        }
        spool_->seek(0);
        spool_->setDiscarding(status_ == kNotModified);
        if (hasPolicy) {
            ResponseCachePolicy policy(static_cast<std::uint16_t>(flags), maxAge, std::move(text1), std::move(text2));
            policy.reserved = reserved;
            policy.reserved2 = reserved2;
            policy_ = std::move(policy);
        }
        if (finished) finish();
        return true;
    }

    void view(AnswerView& view) const {
        view.status = status_;
        view.headers.clear();
        for (const auto& line : headers_)
            if (!isCacheLine(line.first)) view.headers.push_back(line);
        view.headers.insert(view.headers.end(), namedValues_.begin(), namedValues_.end());
        CacheHeaders cache = cacheHeaders(policy_, status_);
        view.headers.emplace_back("Cache-Control", std::move(cache.cacheControl));
        if (!cache.expires.empty()) view.headers.emplace_back("Expires", std::move(cache.expires));
        view.contentEncoding = encoding_;
        view.body = spool_->current();
        view.body->seek(0);
        view.bodySize = view.body->size();
    }

protected:
    void* findExtra(const Guid& iid) override { return iid == kHttpAnswerIid ? this : nullptr; }

private:
    void checkOpen(int line) const {
        if (finished_) finishedAnswer(line);
    }
    static std::string_view checkedName(const char* name) {
        const std::string_view n = name ? name : "";
        checkHeaderName(n);
        return n;
    }
    static const char* nameOfId(std::uint32_t id) {
        const char* name = headerName(id);
        if (!name) refuse(__LINE__, "unknown header id");
        return name;
    }
    void setLine(Lines& lines, std::string_view name, std::string value) {
        checkOpen(__LINE__);
        checkHeaderValue(value);
        replaceLine(lines, name, std::move(value));
    }
    void addLine(std::string_view name, std::string value) {
        checkOpen(__LINE__);
        checkHeaderValue(value);
        headers_.emplace_back(std::string(name), std::move(value));
    }
    // Replaces the header of that id; every Set-Cookie line stands beside the others.
    void setById(std::uint32_t id, std::string value) {
        if (id == kHeaderSetCookie) addLine(nameOfId(id), std::move(value));
        else setLine(headers_, nameOfId(id), std::move(value));
    }

    AnswerSettings settings_;
    ComPtr<BodySpool> spool_;
    std::uint32_t status_ = 0;
    std::uint32_t encoding_ = kEncodingNone;
    std::optional<ResponseCachePolicy> policy_;
    // Headers hold Content-Type and Set-Cookie lines too; Cache-Control and
    // Expires come from the cache policy alone, so lines of those names set
    // by hand are left out.
    Lines headers_;
    Lines namedValues_;
    bool finished_ = false;
    ComPtr<core::IUnknown> processContext_;
};

namespace {

class ResponseFactory final : public core::Counted<IResponseFactory> {
public:
    explicit ResponseFactory(const AnswerSettings& settings) : settings_(settings) {}

    ComPtr<ICallResponse> newAnswer() override { return core::makeObject<HttpAnswer, ICallResponse>(settings_); }

    // Reads the stored form from the start of the stream.
    ComPtr<ICallResponse> answerFromStored(core::IRandomAccessStream* stored) override {
        if (!stored) return nullptr;
        const ComPtr<HttpAnswer> answer = core::makeObject<HttpAnswer, HttpAnswer>(settings_);
        stored->seek(0);
        if (!answer->restore(stored)) return nullptr;
        return ComPtr<ICallResponse>(answer.get());
    }

private:
    AnswerSettings settings_;
};

// The answer object itself when it is one of this library's; null otherwise.
ComPtr<HttpAnswer> ownAnswer(core::IUnknown* answer) {
    void* self = nullptr;
    if (!answer || core::failed(answer->queryInterface(kHttpAnswerIid, &self)) || !self) return nullptr;
    return ComPtr<HttpAnswer>::adopt(static_cast<HttpAnswer*>(self));
}

}  // namespace

bool viewAnswer(core::IUnknown* answer, AnswerView& view) {
    const ComPtr<HttpAnswer> own = ownAnswer(answer);
    if (!own) return false;
    own->view(view);
    return true;
}

bool resetAnswer(core::IUnknown* answer) {
    const ComPtr<HttpAnswer> own = ownAnswer(answer);
    if (!own) return false;
    own->reset();
    return true;
}

std::optional<ResponseCachePolicy> answerCachePolicy(core::IUnknown* answer) {
    const ComPtr<HttpAnswer> own = ownAnswer(answer);
    return own ? own->cachePolicy() : std::nullopt;
}

ComPtr<core::IUnknown> answerProcessContext(core::IUnknown* answer) {
    const ComPtr<HttpAnswer> own = ownAnswer(answer);
    return own ? own->processContext() : nullptr;
}

// IMF-fixdate in GMT with English names, whatever the process locale.
std::string httpDate(std::int64_t secondsSinceEpoch) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm) || tm.tm_year + 1900 > 9999 || tm.tm_year + 1900 < 0) return "0";
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Without a storage in the process nothing waits for the disk.
void whenStored(std::function<void(bool stored)> release) {
    if (auto* durability = core::queryService<IStorageDurability>()) return durability->whenStored(std::move(release));
    release(true);
}

bool waitUntilStored() {
    auto* durability = core::queryService<IStorageDurability>();
    return durability ? durability->waitUntilStored() : true;
}

ComPtr<IResponseFactory> createResponseFactory(const AnswerSettings& settings) {
    return core::makeObject<ResponseFactory, IResponseFactory>(settings);
}

}  // namespace host
