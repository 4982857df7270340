// The HTTP front: Boost.Beast over Asio, one strand per connection, a pool
// of handler threads for the blocking handler.
#include "HttpFront.h"
#include "LogText.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ConnectionBinding.h"
#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "core/Exception.h"
#include "core/Logger.h"
#include "core/Streams.h"
#include "host/ExtensionHeaders.h"

namespace zorvhost {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using core::ComPtr;

constexpr std::size_t kIoChunk = 64 * 1024;
// How long a connection closed after an error still reads (and discards)
// what the client sends, so that the client receives the answer before the close.
constexpr auto kLingerTime = std::chrono::seconds(2);

void logMessage(core::LogLevel level, const std::string& text, int line) {
    logText("HttpFront", level, text, line, __FILE__);
}

// A buffer of bytes that are written before they are read: allocated without
// being filled.
class ByteBuffer {
public:
    void allocate(std::size_t size) {
        if (size == size_) return;
        data_.reset(size ? new char[size] : nullptr);
        size_ = size;
    }
    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// --- Errors of the front's own body handling -------------------------------

class SpoolErrorCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "zorvhost.spool"; }
    std::string message(int) const override { return "the request body could not be stored"; }
};

const boost::system::error_category& spoolCategory() {
    static const SpoolErrorCategory category;
    return category;
}

beast::error_code spoolError() { return beast::error_code(1, spoolCategory()); }

// The category of Beast's parse errors (malformed requests).
const boost::system::error_category& httpErrorCategory() {
    return http::make_error_code(http::error::bad_method).category();
}

// --- Request body: a memory stream that moves to a temporary file ----------

struct SpoolBody {
    struct value_type {
        ComPtr<core::IRandomAccessStream> stream;
        std::size_t threshold = 1024 * 1024;
        std::uint64_t size = 0;
        bool inFile = false;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) {
            ec = {};
            try {
                body_.stream = core::create_memory_stream();
            } catch (...) {
                ec = spoolError();
            }
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            ec = {};
            std::size_t consumed = 0;
            try {
                for (const auto buffer : beast::buffers_range_ref(buffers)) {
                    append(buffer.data(), buffer.size());
                    consumed += buffer.size();
                }
            } catch (const std::exception& e) {
                logMessage(core::LogLevel::Error, std::string("storing a request body failed: ") + e.what(), __LINE__);
                ec = spoolError();
            }
            return consumed;
        }

        void finish(beast::error_code& ec) {
            ec = {};
            try {
                if (body_.stream) body_.stream->seek(0);
            } catch (...) {
                ec = spoolError();
            }
        }

    private:
        void append(const void* data, std::size_t size) {
            if (!body_.stream) body_.stream = core::create_memory_stream();
            if (!body_.inFile && body_.size + size > body_.threshold) {
                auto file = core::create_temp_file();
                body_.stream->seek(0);
                ByteBuffer chunk;
                chunk.allocate(kIoChunk);
                while (std::size_t n = body_.stream->read(chunk.data(), chunk.size())) file->write(chunk.data(), n);
                body_.stream = std::move(file);
                body_.inFile = true;
            }
            body_.stream->write(data, size);
            body_.size += size;
        }

        value_type& body_;
    };
};

// --- Answer body: read from the answer's stream, compressed on the way ------

struct AnswerBody {
    struct value_type {
        ComPtr<core::IRandomAccessStream> stream;
        std::uint64_t size = 0;
        std::uint32_t encoding = host::kEncodingNone;
    };

    class writer {
    public:
        using const_buffers_type = net::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        ~writer() {
            if (zlibActive_) deflateEnd(&zlib_);
        }
        writer(const writer&) = delete;
        writer& operator=(const writer&) = delete;

        void init(beast::error_code& ec) {
            ec = {};
            remaining_ = body_.size;
            if (remaining_ > 0 && !body_.stream) {
                ec = spoolError();
                return;
            }
            // Buffers as large as the body needs, at most a chunk, and not
            // zero-filled: most answers are small or empty.
            input_.allocate(static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kIoChunk)));
            if (body_.encoding == host::kEncodingNone) return;
            output_.allocate(kIoChunk);
            zlib_ = {};
            const int windowBits = body_.encoding == host::kEncodingGzip ? 15 + 16 : 15;
            if (deflateInit2(&zlib_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                ec = spoolError();
                return;
            }
            zlibActive_ = true;
        }

        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            try {
                return body_.encoding == host::kEncodingNone ? plain(ec) : compressed(ec);
            } catch (const std::exception& e) {
                logMessage(core::LogLevel::Error, std::string("reading an answer body failed: ") + e.what(),
                           __LINE__);
                ec = spoolError();
                return boost::none;
            }
        }

    private:
        // Reads up to one chunk of the body; 0 only at its end.
        std::size_t readChunk() {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input_.size()));
            std::size_t got = 0;
            while (got < want) {
                const std::size_t n = body_.stream->read(input_.data() + got, want - got);
                if (n == 0) break;
                got += n;
            }
            remaining_ -= got;
            return got;
        }

        boost::optional<std::pair<const_buffers_type, bool>> plain(beast::error_code& ec) {
            if (remaining_ == 0) return boost::none;
            const std::size_t n = readChunk();
            if (n == 0) {  // the stream is shorter than the announced size
                ec = spoolError();
                return boost::none;
            }
            return std::make_pair(const_buffers_type(input_.data(), n), remaining_ > 0);
        }

        boost::optional<std::pair<const_buffers_type, bool>> compressed(beast::error_code& ec) {
            if (finished_) return boost::none;
            zlib_.next_out = reinterpret_cast<Bytef*>(output_.data());
            zlib_.avail_out = static_cast<uInt>(output_.size());
            while (zlib_.avail_out == output_.size()) {
                if (zlib_.avail_in == 0 && remaining_ > 0) {
                    const std::size_t n = readChunk();
                    if (n == 0) {
                        ec = spoolError();
                        return boost::none;
                    }
                    zlib_.next_in = reinterpret_cast<Bytef*>(input_.data());
                    zlib_.avail_in = static_cast<uInt>(n);
                }
                const int flush = remaining_ == 0 && zlib_.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH;
                const int rc = deflate(&zlib_, flush);
                if (rc == Z_STREAM_END) {
                    finished_ = true;
                    break;
                }
                if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    ec = spoolError();
                    return boost::none;
                }
            }
            const std::size_t produced = output_.size() - zlib_.avail_out;
            return std::make_pair(const_buffers_type(output_.data(), produced), !finished_);
        }

        const value_type& body_;
        std::uint64_t remaining_ = 0;
        ByteBuffer input_;
        ByteBuffer output_;
        z_stream zlib_{};
        bool zlibActive_ = false;
        bool finished_ = false;
    };
};

// --- Helpers -----------------------------------------------------------------

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && core::compareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Ovra- headers belong to the host; "Ovra_" too, since some gateways treat '_' as '-'.
bool isHostHeader(std::string_view name) { return startsWithNoCase(name, "Ovra-") || startsWithNoCase(name, "Ovra_"); }

bool isValidFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7F || c == ':' || c == '(' || c == ')' || c == ',' || c == ';' || c == '"' ||
            c == '/' || c == '[' || c == ']' || c == '?' || c == '=' || c == '{' || c == '}' || c == '\\' ||
            c == '<' || c == '>' || c == '@')
            return false;
    return true;
}

bool isValidFieldValue(std::string_view value) {
    if (value.size() > 16 * 1024) return false;
    for (unsigned char c : value)
        if (c == '\r' || c == '\n' || c == 0) return false;
    return true;
}

// Headers of an answer that the front sets itself from the answer's body and the connection.
bool isFramingHeader(std::string_view name) {
    for (std::string_view own : {"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Upgrade",
                                 "Trailer", "TE", "Proxy-Connection"})
        if (core::compareNoCase(name, own) == 0) return true;
    return false;
}

net::ip::address normalized(const net::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The client's address as a trusted proxy reports it: the last entry of X-Forwarded-For.
std::optional<std::string> forwardedAddress(const std::vector<std::string>& values) {
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        std::string_view v(*it);
        const auto comma = v.rfind(',');
        auto last = trim(comma == std::string_view::npos ? v : v.substr(comma + 1));
        if (last.empty()) continue;
        boost::system::error_code ec;
        auto address = net::ip::make_address(last, ec);
        if (ec) return std::nullopt;
        return normalized(address).to_string();
    }
    return std::nullopt;
}

host::AnswerView plainAnswer(unsigned status, std::string_view text) {
    host::AnswerView view;
    view.status = status;
    view.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
    view.body = core::create_memory_stream();
    core::write_all(view.body.get(), text);
    view.body->seek(0);
    view.bodySize = text.size();
    return view;
}

// --- The front -----------------------------------------------------------------

// The handler threads. Each holds a reference to the front's state while it
// runs, so that a handler that stop() gave up waiting for finds the state
// alive when it returns, and the state goes with the last of them.
class HandlerPool {
public:
    using Task = std::function<void()>;

    ~HandlerPool() { stop(false); }

    void start(unsigned count, const std::shared_ptr<void>& keep) {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this, keep] { run(); });
    }

    // Queues a task; false, the task dropped, once the pool has stopped.
    bool post(Task task) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return true;
    }

    // No further task starts and queued ones are dropped. With `wait` the
    // threads are joined; otherwise they end on their own once their task
    // returns.
    void stop(bool wait) {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(tasks_);
        }
        wake_.notify_all();
        dropped.clear();
        for (std::thread& t : threads_) {
            if (!t.joinable()) continue;
            if (wait) t.join();
            else t.detach();
        }
        threads_.clear();
    }

private:
    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;  // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    std::vector<std::thread> threads_;
};

class Session;
using Settings = HttpFront::Settings;

// The state of a front shared by its connections and its handler threads.
struct FrontState : std::enable_shared_from_this<FrontState> {
    FrontState(Settings s, Publication p, RequestHandler h)
        : settings(std::move(s)), publication(std::move(p)), handler(std::move(h)),
          encodedBase(encodeBaseLocation(publication.baseLocation)) {
        for (const auto& text : publication.trustedProxies) {
            boost::system::error_code ec;
            auto address = net::ip::make_address(text, ec);
            if (!ec) trusted.push_back(normalized(address));
        }
        ownHeaders.emplace_back(host::headers::kConnectString, publication.connectString);
        ownHeaders.emplace_back(host::headers::kBaseLocation, encodedBase);
        if (!publication.applicationName.empty())
            ownHeaders.emplace_back(host::headers::kApplicationName, publication.applicationName);
        for (const auto& h : publication.headers) ownHeaders.push_back(h);
        if (!publication.servicesReuseSeances.empty())
            ownHeaders.emplace_back(host::headers::kServicesReuseSeances, publication.servicesReuseSeances);
    }

    void start();
    bool stop();
    void accept();
    bool addSession(std::uint64_t id, const std::shared_ptr<Session>& session);
    void removeSession(std::uint64_t id);
    bool isTrusted(const net::ip::address& peer) const {
        return std::find(trusted.begin(), trusted.end(), peer) != trusted.end();
    }
    // Runs the handler on a handler thread; never throws.
    // Serves one request with the peer's connection bound to the serving thread.
    host::AnswerView serve(host::RequestData data, const std::string& path, const core::WString& peerEndpoint);
    // Posts to a connection's strand while the I/O threads run; false, the
    // work dropped, once stop() has let them go (nothing could run it then).
    template <class Work>
    bool postToConnection(const net::any_io_executor& strand, Work&& work) {
        std::lock_guard lock(ioMutex);
        if (!ioRunning) return false;
        net::post(strand, std::forward<Work>(work));
        return true;
    }

    const Settings settings;
    const Publication publication;
    const RequestHandler handler;
    const std::string encodedBase;
    std::vector<net::ip::address> trusted;
    std::vector<std::pair<std::string, std::string>> ownHeaders;
    ComPtr<host::IResponseFactory> factory;
    std::atomic<bool> stopping{false};

    // Connections alive; stop() waits until it is empty.
    std::mutex sessionsMutex;
    std::condition_variable sessionsEmpty;
    std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions;
    std::uint64_t nextSessionId = 1;

    std::mutex lifecycleMutex;
    bool started = false;
    bool stopped = false;
    bool handlersReturned = true;  // what stop() found
    tcp::endpoint bound;

    std::mutex ioMutex;
    bool ioRunning = true;  // guarded by ioMutex

    // Declared last: destroyed first, with everything still queued on them.
    HandlerPool handlerPool;
    net::io_context io;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer acceptRetry{acceptor.get_executor()};
    std::vector<std::thread> ioThreads;
};

// One connection: reads requests one after another, hands each to the
// handler pool and writes its answer. All of it runs on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, std::shared_ptr<FrontState> front, std::uint64_t id)
        : front_(std::move(front)), id_(id), stream_(std::move(socket)) {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) {
            peer_ = normalized(remote.address());
            peerPort_ = remote.port();
        }
    }
    ~Session() { front_->removeSession(id_); }

    void run() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    // stop() of the front: an idle connection closes; a busy one closes after its answer.
    void onStop() {
        if (phase_ == Phase::WaitingForRequest || phase_ == Phase::Closing) closeNow();
    }
    void forceClose() { closeNow(); }

    net::any_io_executor executor() { return stream_.get_executor(); }

private:
    enum class Phase { WaitingForRequest, ReadingBody, Handling, Writing, Closing };

    struct Outgoing {
        http::response<AnswerBody> response;
        std::optional<http::response_serializer<AnswerBody>> serializer;
        bool close = false;
        bool linger = false;
    };

    // The completion of an operation that closes the connection on an error
    // and goes on with `next` otherwise.
    auto thenOrClose(void (Session::*next)()) {
        return [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
            if (ec) return self->closeNow();
            ((*self).*next)();
        };
    }

    void readHeader() {
        if (front_->stopping) return closeNow();
        phase_ = Phase::WaitingForRequest;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(
            std::min<std::size_t>(front_->settings.headerLimit, std::numeric_limits<std::uint32_t>::max())));
        parser_->body_limit(front_->publication.bodyLimit);
        parser_->get().body().threshold = front_->settings.spoolThreshold;
        stream_.expires_after(front_->settings.idleTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec) {
        if (ec) return onReadError(ec);
        phase_ = Phase::ReadingBody;
        const auto& header = parser_->get();
        if (!parser_->is_done() && header.version() >= 11 &&
            core::compareNoCase(std::string_view(header[http::field::expect]), "100-continue") == 0) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(front_->settings.idleTimeout);
            net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()), thenOrClose(&Session::readBody));
            return;
        }
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return onRequest();
        stream_.expires_after(front_->settings.idleTimeout);
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec) return self->onReadError(ec);
                                  self->readBody();
                              });
    }

    void onReadError(beast::error_code ec) {
        if (ec == http::error::body_limit)
            return writeFrontError(413, "The request body is larger than the publication allows.\n");
        if (ec == http::error::header_limit)
            return writeFrontError(431, "The request header is too large.\n");
        if (ec.category() == spoolCategory())
            return writeFrontError(500, "The request body could not be stored.\n");
        // The client ended its side in the middle of a request; it may still read the answer.
        if (ec == http::error::partial_message) return writeFrontError(400, "The request is incomplete.\n");
        if (ec.category() == httpErrorCategory() && ec != http::error::end_of_stream) {
            logMessage(core::LogLevel::Debug, "bad request from " + peer_.to_string() + ": " + ec.message(),
                       __LINE__);
            return writeFrontError(400, "The request is malformed.\n");
        }
        // Otherwise the client went away, the wait timed out or the front stops.
        closeNow();
    }

    void onRequest() {
        phase_ = Phase::Handling;
        auto& message = parser_->get();
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        headOnly_ = message.method() == http::verb::head;

        std::string target(message.target());
        if (startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://")) {
            const auto slash = target.find('/', target.find("//") + 2);
            target = slash == std::string::npos ? "/" : target.substr(slash);
        }
        if (target.empty() || target.front() != '/') return writeFrontError(400, "The request target is malformed.\n");
        const auto queryStart = target.find('?');
        std::string path = target.substr(0, queryStart);
        const std::string query = queryStart == std::string::npos ? std::string() : target.substr(queryStart);
        const auto& base = front_->encodedBase;
        if (!base.empty()) {
            if (!path.starts_with(base) || (path.size() > base.size() && path[base.size()] != '/')) {
                parser_.reset();
                return writeAnswer(plainAnswer(404, "Not found.\n"), false);
            }
            path.erase(0, base.size());
            if (path.empty()) path = "/";
        }

        host::RequestData data;
        data.method = std::string(message.method_string());
        data.target = path + query;
        const bool trusted = front_->isTrusted(peer_);
        std::vector<std::string> forwarded;
        const bool chunked = message.chunked();
        for (const auto& field : message) {
            const std::string_view name = field.name_string();
            if (isHostHeader(name)) continue;
            if (core::compareNoCase(name, "X-Forwarded-For") == 0) {
                if (!trusted) continue;
                forwarded.emplace_back(field.value());
            }
            // A chunked body reaches the handler whole: its length replaces the chunk framing.
            if (chunked && core::compareNoCase(name, "Transfer-Encoding") == 0) continue;
            data.headers.emplace_back(std::string(name), std::string(field.value()));
        }
        auto& body = message.body();
        if (chunked) data.headers.emplace_back("Content-Length", std::to_string(body.size));
        for (const auto& h : front_->ownHeaders) data.headers.push_back(h);
        if (body.size > 0) data.body = body.stream;
        data.remoteAddress = peer_.to_string();
        if (trusted)
            if (auto address = forwardedAddress(forwarded)) data.remoteAddress = *address;
        parser_.reset();

        front_->handlerPool.post([self = shared_from_this(), data = std::move(data), path,
                                  peer = host::endpointText(peer_.to_string(), peerPort_)]() mutable {
            auto view = std::make_shared<host::AnswerView>(self->front_->serve(std::move(data), path, peer));
            // The answer leaves once what the request stored is on disk; the
            // handler thread goes on meanwhile.
            host::whenStored([self = std::move(self), view = std::move(view)](bool stored) {
                if (!stored) {
                    logMessage(core::LogLevel::Error, "what the request stored could not be put on disk", __LINE__);
                    try {
                        *view = plainAnswer(500, "Internal server error.\n");
                    } catch (...) {
                        *view = {};  // status 0: writeAnswer answers a bodiless 500
                    }
                }
                const net::any_io_executor strand = self->stream_.get_executor();
                self->front_->postToConnection(strand,
                                               [self, view]() mutable { self->writeAnswer(std::move(*view), false); });
            });
        });
    }

    void writeFrontError(unsigned status, std::string_view text) {
        parser_.reset();
        headOnly_ = false;
        if (version_ == 0) version_ = 11;
        writeAnswer(plainAnswer(status, text), true);
    }

    void writeAnswer(host::AnswerView view, bool errorClose) {
        phase_ = Phase::Writing;
        if (view.status < 200 || view.status > 599) {
            logMessage(core::LogLevel::Error, "an answer has the invalid status " + std::to_string(view.status),
                       __LINE__);
            view = plainAnswer(500, "Internal server error.\n");
        }
        out_ = std::make_unique<Outgoing>();
        auto& res = out_->response;
        res.version(version_);
        res.result(view.status);
        if (http::int_to_status(view.status) == http::status::unknown) res.reason("Status");
        const std::uint32_t encoding =
            view.contentEncoding == host::kEncodingGzip || view.contentEncoding == host::kEncodingDeflate
                ? view.contentEncoding
                : host::kEncodingNone;
        for (const auto& [name, value] : view.headers) {
            if (!isValidFieldName(name) || !isValidFieldValue(value)) {
                logMessage(core::LogLevel::Warning, "an answer header is not valid HTTP and was left out: " + name,
                           __LINE__);
                continue;
            }
            if (isFramingHeader(name)) continue;
            if (encoding != host::kEncodingNone && core::compareNoCase(name, "Content-Encoding") == 0) continue;
            res.insert(name, value);
        }
        if (encoding != host::kEncodingNone)
            res.set(http::field::content_encoding, encoding == host::kEncodingGzip ? "gzip" : "deflate");
        if (res.find(http::field::server) == res.end()) res.set(http::field::server, "zorvhost");

        const bool noContent = view.status == 204 || view.status == 304;
        const bool bodyless = headOnly_ || noContent;
        bool close = errorClose || !keepAlive_ || front_->stopping;
        if (!noContent) {
            if (encoding == host::kEncodingNone) res.content_length(view.bodySize);
            else if (version_ >= 11) res.chunked(!bodyless);
            else if (!bodyless) close = true;  // an HTTP/1.0 client learns the end from the close
        }
        res.keep_alive(!close);
        out_->close = close;
        out_->linger = errorClose;
        if (!bodyless) res.body() = AnswerBody::value_type{view.body, view.bodySize, encoding};
        out_->serializer.emplace(res);
        stream_.expires_after(front_->settings.idleTimeout);
        if (bodyless) {
            http::async_write_header(stream_, *out_->serializer, thenOrClose(&Session::finishAnswer));
            return;
        }
        writeSome();
    }

    void writeSome() {
        stream_.expires_after(front_->settings.idleTimeout);
        http::async_write_some(stream_, *out_->serializer,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                   if (ec) {
                                       logMessage(core::LogLevel::Debug, "writing an answer failed: " + ec.message(),
                                                  __LINE__);
                                       return self->closeNow();
                                   }
                                   if (self->out_->serializer->is_done()) return self->finishAnswer();
                                   self->writeSome();
                               });
    }

    void finishAnswer() {
        const bool close = out_->close, linger = out_->linger;
        out_.reset();
        if (close || front_->stopping) return shutdown(linger);
        readHeader();
    }

    // Ends the connection after an answer. After an error the rest of what the
    // client sends is read and dropped for a moment, so that the close does not
    // reset the connection before the client has read the answer.
    void shutdown(bool linger) {
        phase_ = Phase::Closing;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (!linger || ec || front_->stopping) return closeNow();
        lingerUntil_ = std::chrono::steady_clock::now() + kLingerTime;
        drain();
    }

    void drain() {
        drainBuffer_.allocate(kIoChunk);
        stream_.expires_at(lingerUntil_);
        stream_.async_read_some(net::buffer(drainBuffer_.data(), drainBuffer_.size()), thenOrClose(&Session::drain));
    }

    void closeNow() {
        phase_ = Phase::Closing;
        beast::error_code ec;
        stream_.socket().close(ec);
    }

    const std::shared_ptr<FrontState> front_;  // the connection may outlive the front's stop()
    const std::uint64_t id_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    net::ip::address peer_;
    std::uint16_t peerPort_ = 0;
    std::optional<http::request_parser<SpoolBody>> parser_;
    std::unique_ptr<Outgoing> out_;
    Phase phase_ = Phase::WaitingForRequest;
    bool keepAlive_ = true;
    bool headOnly_ = false;
    unsigned version_ = 0;
    std::chrono::steady_clock::time_point lingerUntil_;
    ByteBuffer drainBuffer_;
};

host::AnswerView FrontState::serve(host::RequestData data, const std::string& path, const core::WString& peerEndpoint) {
    try {
        auto connection = host::createConnection({}, peerEndpoint);
        host::ConnectionBinding binding(connection.get());
        auto request = host::createHttpRequest(std::move(data));
        auto answer = handler(request.get(), factory.get());
        host::AnswerView view;
        if (!answer || !host::viewAnswer(answer.get(), view)) {
            logMessage(core::LogLevel::Error, "the handler returned no answer for " + path, __LINE__);
            return plainAnswer(500, "Internal server error.\n");
        }
        if (view.status == 0) {
            logMessage(core::LogLevel::Debug, "no status was set for " + path + "; answered 200", __LINE__);
            view.status = 200;
        }
        if (view.bodySize > 0 && !view.body) view.bodySize = 0;
        if (view.body) view.body->seek(0);
        return view;
    } catch (const core::Exception& e) {
        logMessage(core::LogLevel::Error, "handling " + path + " failed: " + core::describe(e).toUtf8(), __LINE__);
    } catch (const std::exception& e) {
        logMessage(core::LogLevel::Error, "handling " + path + " failed: " + e.what(), __LINE__);
    } catch (...) {
        logMessage(core::LogLevel::Error, "handling " + path + " failed with an unknown exception", __LINE__);
    }
    try {
        return plainAnswer(500, "Internal server error.\n");
    } catch (...) {
        return {};  // status 0 out of memory: writeAnswer turns it into a bodiless 500
    }
}

bool FrontState::addSession(std::uint64_t id, const std::shared_ptr<Session>& session) {
    std::lock_guard lock(sessionsMutex);
    if (stopping) return false;
    sessions.emplace(id, session);
    return true;
}

void FrontState::removeSession(std::uint64_t id) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(id);
    if (sessions.empty()) sessionsEmpty.notify_all();
}

void FrontState::accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            logMessage(core::LogLevel::Warning, "accepting a connection failed: " + ec.message(), __LINE__);
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](beast::error_code waitError) {
                if (!waitError && !stopping) accept();
            });
            return;
        }
        std::uint64_t id;
        {
            std::lock_guard lock(sessionsMutex);
            id = nextSessionId++;
        }
        try {
            auto session = std::make_shared<Session>(std::move(socket), shared_from_this(), id);
            if (addSession(id, session)) session->run();
            else session->forceClose();
        } catch (const std::exception& e) {
            logMessage(core::LogLevel::Error, std::string("a connection could not be set up: ") + e.what(), __LINE__);
        }
        accept();
    });
}

void FrontState::start() {
    std::lock_guard lifecycle(lifecycleMutex);
    if (started) throw core::Exception(u"The HTTP front is already started");
    const std::string where = settings.address + ":" + std::to_string(settings.port);
    try {
        factory = host::createResponseFactory(host::AnswerSettings{publication.secure, settings.spoolThreshold});
        if (!factory) throw core::Exception(u"no response factory");
        tcp::resolver resolver(io);
        auto endpoints = resolver.resolve(settings.address, std::to_string(settings.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service);
        if (endpoints.empty()) throw core::Exception(u"the address does not resolve");
        const tcp::endpoint endpoint = *endpoints.begin();
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
        bound = acceptor.local_endpoint();
    } catch (const boost::system::system_error& e) {
        throw core::Exception(core::WString::fromUtf8("Cannot listen on " + where + ": " + e.code().message()));
    } catch (const core::Exception& e) {
        throw core::Exception(core::WString::fromUtf8("Cannot listen on " + where + ": ") + e.description());
    }
    started = true;
    handlerPool.start(std::max(1u, settings.handlerThreads), shared_from_this());
    work.emplace(io.get_executor());
    net::post(acceptor.get_executor(), [this] { accept(); });
    for (unsigned i = 0; i < std::max(1u, settings.ioThreads); ++i)
        ioThreads.emplace_back([this] {
            for (;;) {
                try {
                    io.run();
                    return;
                } catch (const std::exception& e) {
                    logMessage(core::LogLevel::Error, std::string("an I/O thread caught: ") + e.what(), __LINE__);
                }
            }
        });
}

bool FrontState::stop() {
    std::lock_guard lifecycle(lifecycleMutex);
    if (!started || stopped) return handlersReturned;
    stopped = true;
    std::vector<std::shared_ptr<Session>> alive;
    auto collect = [&] {
        for (auto& [id, weak] : sessions)
            if (auto s = weak.lock()) alive.push_back(std::move(s));
    };
    {
        std::lock_guard lock(sessionsMutex);
        stopping = true;
        collect();
    }
    net::post(acceptor.get_executor(), [this] {
        beast::error_code ec;
        acceptor.close(ec);
        acceptRetry.cancel();
    });
    for (auto& s : alive) net::post(s->executor(), [s] { s->onStop(); });
    alive.clear();
    std::size_t running = 0;
    {
        std::unique_lock lock(sessionsMutex);
        const auto empty = [this] { return sessions.empty(); };
        if (!sessionsEmpty.wait_for(lock, settings.stopTimeout, empty)) {
            logMessage(core::LogLevel::Warning, "closing connections still busy at shutdown", __LINE__);
            collect();
            lock.unlock();
            for (auto& s : alive) net::post(s->executor(), [s] { s->forceClose(); });
            alive.clear();
            lock.lock();
            // What is left now waits for a handler (or for the disk) and has no I/O under way.
            if (!sessionsEmpty.wait_for(lock, settings.closeTimeout, empty)) running = sessions.size();
        }
    }
    {
        std::lock_guard lock(ioMutex);
        ioRunning = false;
    }
    work.reset();
    for (auto& t : ioThreads) t.join();
    ioThreads.clear();
    handlersReturned = running == 0;
    if (!handlersReturned)
        logMessage(core::LogLevel::Warning,
                   std::to_string(running) + " request handlers still run at shutdown; they end on their own",
                   __LINE__);
    handlerPool.stop(handlersReturned);
    return handlersReturned;
}

}  // namespace

// The state is shared: connections and handler threads still at work after
// stop() keep it alive.
struct HttpFront::Impl {
    std::shared_ptr<FrontState> state;
};

HttpFront::HttpFront(Settings settings, Publication publication, RequestHandler handler)
    : impl_(std::make_unique<Impl>(
          Impl{std::make_shared<FrontState>(std::move(settings), std::move(publication), std::move(handler))})) {}

HttpFront::~HttpFront() { stop(); }

void HttpFront::start() { impl_->state->start(); }
bool HttpFront::stop() { return impl_->state->stop(); }

std::string HttpFront::address() const { return impl_->state->bound.address().to_string(); }
std::uint16_t HttpFront::port() const { return impl_->state->bound.port(); }

}  // namespace zorvhost
