// One connection of the front: reads requests one after another, runs the
// handler of each (on its loop's thread, or on the handler pool) and writes
// its answer; all of it on the thread of the loop that accepted it. Only the
// front's units include it.
#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "FrontBodies.h"
#include "FrontFraming.h"
#include "FrontState.h"

namespace zorvhost::front {

class FrontSession : public std::enable_shared_from_this<FrontSession> {
public:
    // `id`: what FrontState::admit counted the connection of `remote` in under.
    FrontSession(LoopSocket&& socket, const tcp::endpoint& remote, std::shared_ptr<FrontState> front, std::uint64_t id)
        : front_(std::move(front)), id_(id), socket_(std::move(socket)), peer_(normalized(remote.address())),
          peerPort_(remote.port()), peerText_(peer_.to_string()), timer_(socket_.get_executor()) {}
    ~FrontSession() { front_->removeSession(id_, peer_); }

    void run() {
        // A write that cannot go on returns at once (writeSome), never waits on the loop's thread.
        beast::error_code ec;
        socket_.non_blocking(true, ec);
        if (ec) return closeNow();
        net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    // stop() of the front: an idle connection closes; a busy one closes after its answer.
    void onStop() {
        if (phase_ == Phase::WaitingForRequest || phase_ == Phase::Closing) closeNow();
    }
    void forceClose() { closeNow(); }

    net::any_io_executor executor() { return socket_.get_executor(); }

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { WaitingForRequest, ReadingBody, Handling, Writing, Closing };

    struct Outgoing {
        http::response<AnswerBody> response;
        std::optional<http::response_serializer<AnswerBody>> serializer;
        bool close = false;
        bool linger = false;
    };

    // The completion of an operation that closes the connection on an error
    // and goes on with `next` otherwise.
    auto thenOrClose(void (FrontSession::*next)()) {
        return [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
            if (ec) return self->closeNow();
            ((*self).*next)();
        };
    }

    // Between requests the connection waits for the socket to have something
    // to read, holding no parser and no buffer (unless the client sent its
    // next request already): an idle connection costs little memory, and no
    // read is tried that could only find nothing.
    void readHeader() {
        if (front_->stopping) return closeNow();
        phase_ = Phase::WaitingForRequest;
        expireAfterIdle();
        if (buffer_.size() > 0) return startHeader(false);
        if (buffer_.capacity() > 0) buffer_ = beast::flat_buffer();
        socket_.async_wait(LoopSocket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->onReadError(ec);
            self->startHeader(true);
        });
    }

    // `readNow`: the socket has something, and the call comes from the loop
    // (not from the end of the previous request, which a client sending many
    // requests at once would nest without end).
    void startHeader(bool readNow) {
        if (front_->stopping) return closeNow();
        parser_ = std::make_unique<http::request_parser<SpoolBody>>();
        parser_->header_limit(static_cast<std::uint32_t>(
            std::min<std::size_t>(front_->settings.headerLimit, std::numeric_limits<std::uint32_t>::max())));
        parser_->body_limit(front_->publication.bodyLimit);
        parser_->get().body().threshold = front_->settings.spoolThreshold;
        // What the socket has is read at once; only a header not whole yet
        // waits on the loop for the rest.
        if (readNow) {
            beast::error_code ec;
            http::read_header(socket_, buffer_, *parser_, ec);
            if (ec != net::error::would_block && ec != net::error::try_again) return onHeader(ec);
        }
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec) {
        expireNever();
        if (ec) return onReadError(ec);
        phase_ = Phase::ReadingBody;
        const auto& header = parser_->get();
        if (const FramingRefusal refusal = framingRefusal(header, header.version()); refusal.status != 0)
            return writeFrontError(refusal.status, refusal.text);
        headerFields_ = static_cast<std::size_t>(std::distance(header.begin(), header.end()));
        bodyStart_ = Clock::now();
        bodyRead_ = 0;
        if (!parser_->is_done() && header.version() >= 11 &&
            core::compareNoCase(std::string_view(header[http::field::expect]), "100-continue") == 0) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            expireAfterIdle();
            net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()), thenOrClose(&FrontSession::readBody));
            return;
        }
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return onRequest();
        // Beast reads no more than the buffer's free room at a time: room for
        // a large read, or a large body arrives in reads of a few hundred
        // bytes. The room is given back once the body is read.
        if (buffer_.capacity() - buffer_.size() < kBodyReadSize) buffer_.reserve(buffer_.size() + kBodyReadSize);
        if (!watchBody()) return onBodyLate();
        http::async_read_some(socket_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t read) {
                                  self->expireNever();
                                  if (ec) return self->onReadError(ec);
                                  self->bodyRead_ += read;
                                  self->readBody();
                              });
    }

    // Sets the watch of the next read of a body: it ends the read when the
    // body stalls for the idle timeout, when its deadline comes, or when what
    // arrived falls behind the least rate. False when one of them has come.
    bool watchBody() {
        const auto now = Clock::now();
        const auto& connections = front_->publication.connections;
        const auto deadline = bodyStart_ + std::chrono::seconds(connections.bodySeconds);
        auto until = std::min(now + front_->settings.idleTimeout, deadline);
        if (connections.bodyMinRate > 0) {
            const std::chrono::duration<double> earned(static_cast<double>(bodyRead_) /
                                                       static_cast<double>(connections.bodyMinRate));
            if (earned < deadline - bodyStart_)
                until = std::min(until, bodyStart_ + front_->settings.bodyRateGrace +
                                            std::chrono::duration_cast<Clock::duration>(earned));
        }
        if (until <= now) return false;
        bodyLate_ = false;
        expireAt(until, true);
        return true;
    }

    // The deadline of the operation under way, kept by one timer of the
    // connection that is checked when it goes off: a later deadline is only
    // written down, and the timer is set again only to go off earlier (or
    // when it went off before the deadline). An operation's start costs no
    // system call. Past an idle deadline the connection is closed; past the
    // watch of a body its read is cancelled (answered 408).
    void expireAt(Clock::time_point at, bool watchesBody = false) {
        deadline_ = at;
        deadlineWatchesBody_ = watchesBody;
        if (!timerArmed_ || at < timerAt_) armTimer(at);
    }
    void expireAfterIdle() { expireAt(Clock::now() + front_->settings.idleTimeout); }
    // No operation under way has a deadline (the handler runs, or an answer is held back).
    void expireNever() { deadline_ = Clock::time_point::max(); }

    void armTimer(Clock::time_point at) {
        timerArmed_ = true;
        timerAt_ = at;
        timer_.expires_at(at);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // Cancelled: set again earlier (a new wait runs), or the connection closed.
            if (!ec) self->onTimer();
        });
    }

    void onTimer() {
        timerArmed_ = false;
        if (closed_ || deadline_ == Clock::time_point::max()) return;
        if (deadline_ > Clock::now()) return armTimer(deadline_);
        expireNever();
        if (!deadlineWatchesBody_) return closeNow();
        bodyLate_ = true;
        beast::error_code ec;
        socket_.cancel(ec);
    }

    // Nothing of an answer has gone out while the body is read.
    void onBodyLate() {
        logMessage(core::LogLevel::Debug, "a request body of " + peer_.to_string() + " came too slowly", __LINE__);
        writeFrontError(408, "The request body did not arrive in time.\n");
    }

    void onReadError(beast::error_code ec) {
        if (bodyLate_ && ec == net::error::operation_aborted) return onBodyLate();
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
        // stop() closed the connection after the read had completed: the
        // request is dropped unrun, like one never read, since its answer could not go out.
        if (closed_) return;
        phase_ = Phase::Handling;
        expireNever();
        if (buffer_.capacity() > kIdleBufferSize) buffer_.shrink_to_fit();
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
        if (chunked) dropTrailerFields(message, headerFields_);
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
        data.remoteAddress = peerText_;
        if (trusted)
            if (auto address = forwardedAddress(forwarded)) data.remoteAddress = *address;
        parser_.reset();

        auto handle = [self = shared_from_this(), data = std::move(data), path,
                       peer = host::endpointText(peerText_, peerPort_)]() mutable {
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
                const net::any_io_executor loop = self->socket_.get_executor();
                self->front_->runOnConnection(loop, [self, view]() mutable { self->holdThenWrite(std::move(view)); });
            });
        };
        if (front_->settings.handlersOnIoThreads) handle();
        else front_->handlerPool.post(std::move(handle));
    }

    // An answer held back (a refused login) waits on a timer, keeping no thread.
    void holdThenWrite(std::shared_ptr<host::AnswerView> view) {
        if (view->holdMilliseconds == 0 || front_->stopping) return writeAnswer(std::move(*view), false);
        auto timer =
            std::make_shared<LoopTimer>(socket_.get_executor(), std::chrono::milliseconds(view->holdMilliseconds));
        timer->async_wait([self = shared_from_this(), view, timer](beast::error_code) {
            self->writeAnswer(std::move(*view), false);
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
        expireAfterIdle();
        if (bodyless) {
            http::async_write_header(socket_, *out_->serializer, thenOrClose(&FrontSession::finishAnswer));
            return;
        }
        writeSome();
    }

    void writeSome() {
        // Written at once while the socket takes it (header and a small body
        // in one sendmsg): the answer then leaves without a round through
        // the loop; the rest waits for the socket.
        while (!out_->serializer->is_done()) {
            beast::error_code ec;
            http::write_some(socket_, *out_->serializer, ec);
            if (ec == net::error::would_block || ec == net::error::try_again) break;
            if (ec) return onWriteFailed(ec);
        }
        if (out_->serializer->is_done()) return finishAnswer();
        expireAfterIdle();
        http::async_write_some(socket_, *out_->serializer,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                   if (ec) return self->onWriteFailed(ec);
                                   if (self->out_->serializer->is_done()) return self->finishAnswer();
                                   self->writeSome();
                               });
    }

    void onWriteFailed(beast::error_code ec) {
        logMessage(core::LogLevel::Debug, "writing an answer failed: " + ec.message(), __LINE__);
        closeNow();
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
        socket_.shutdown(LoopSocket::shutdown_send, ec);
        if (!linger || ec || front_->stopping) return closeNow();
        lingerUntil_ = std::chrono::steady_clock::now() + kLingerTime;
        drain();
    }

    void drain() {
        drainBuffer_.allocate(kIoChunk);
        expireAt(lingerUntil_);
        socket_.async_read_some(net::buffer(drainBuffer_.data(), drainBuffer_.size()), thenOrClose(&FrontSession::drain));
    }

    void closeNow() {
        phase_ = Phase::Closing;
        timer_.cancel();
        closed_ = true;
        beast::error_code ec;
        socket_.close(ec);
    }

    const std::shared_ptr<FrontState> front_;  // the connection may outlive the front's stop()

    const std::uint64_t id_;
    LoopSocket socket_;
    beast::flat_buffer buffer_;
    const net::ip::address peer_;
    const std::uint16_t peerPort_;
    const std::string peerText_;  // the peer's address as text, made once for the connection
    std::unique_ptr<http::request_parser<SpoolBody>> parser_;  // while a request is read
    std::unique_ptr<Outgoing> out_;
    Phase phase_ = Phase::WaitingForRequest;
    bool keepAlive_ = true;
    bool headOnly_ = false;
    bool closed_ = false;  // closeNow() ran: no request read afterwards is handled
    unsigned version_ = 0;
    std::size_t headerFields_ = 0;  // the fields of the request's header; a chunked trailer's follow them
    std::chrono::steady_clock::time_point lingerUntil_;
    // The body being read: since when, how many bytes so far, and whether its watch went off.
    Clock::time_point bodyStart_;
    std::uint64_t bodyRead_ = 0;
    bool bodyLate_ = false;
    // The deadline of the operation under way and the one timer that keeps it.
    LoopTimer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point timerAt_;  // when the timer goes off, while timerArmed_
    bool timerArmed_ = false;
    bool deadlineWatchesBody_ = false;
    ByteBuffer drainBuffer_;
};

}  // namespace zorvhost::front
