// The loopback client over Beast: each operation runs the client's own I/O
// context until it ends or its wait expires.
#include "LoopbackClient.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/Strings.h"

namespace zorvtest {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Makes asynchronous Beast operations look synchronous to a test, over one connection to
// 127.0.0.1. The constructor connects, and later calls each hand one operation to `Impl::run`,
// which blocks until it completes or times out. Error codes become an Outcome that is empty on
// success and tests true on failure. Bytes read beyond one answer stay in the shared buffer for
// the next `read`, so calls must follow one another on one thread.
Outcome outcomeOf(const beast::error_code& ec) { return ec ? Outcome(ec.message()) : Outcome(); }

}  // namespace

struct LoopbackClient::Impl {
    explicit Impl(std::chrono::milliseconds wait) : wait(wait), stream(io) {}

    template <class Start>
    beast::error_code run(Start start) {
        // Stands until the completion handler stores the real result.
        beast::error_code result = net::error::would_block;
        // The limit applies to operations started after it, so it is set before `start`. It covers
        // the whole operation, not each chunk, and on expiry Beast closes the socket.
        stream.expires_after(wait);
        start([&result](beast::error_code ec, std::size_t) { result = ec; });
        // A context that has run out of work stays stopped; without the restart the next `run`
        // would return at once with would_block.
        io.restart();
        io.run();
        return result;
    }

    std::chrono::milliseconds wait;
    // Declared before `stream`, which is built on it and must be destroyed first.
    net::io_context io;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    Outcome connect;
};

LoopbackClient::LoopbackClient(std::uint16_t port, std::chrono::milliseconds wait)
    : impl_(std::make_unique<Impl>(wait)) {
    impl_->connect = outcomeOf(impl_->run([&](auto done) {
        impl_->stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                                    [done](beast::error_code ec) { done(ec, 0); });
    }));
}

LoopbackClient::~LoopbackClient() = default;

bool LoopbackClient::connected() const { return !impl_->connect; }

const Outcome& LoopbackClient::connectOutcome() const { return impl_->connect; }

Outcome LoopbackClient::sendRaw(std::string_view bytes) {
    return outcomeOf(impl_->run(
        [&](auto done) { net::async_write(impl_->stream, net::buffer(bytes.data(), bytes.size()), done); }));
}

void LoopbackClient::endSending() {
    beast::error_code ec;
    impl_->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

std::string LoopbackClient::Answer::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (core::compareNoCase(n, name) == 0) return v;
    // A missing header and an empty one look the same to the caller.
    return {};
}

LoopbackClient::Answer LoopbackClient::read(bool toHead) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    // An answer to HEAD may announce Content-Length: 120 and send no body; without the skip the
    // parser would wait for those bytes until the timeout.
    parser.skip(toHead);
    Answer a;
    a.error = outcomeOf(impl_->run([&](auto done) { http::async_read(impl_->stream, impl_->buffer, parser, done); }));
    a.ok = !a.error;
    if (!a.ok) return a;
    http::response<http::string_body> message = parser.release();
    a.status = message.result_int();
    a.keepAlive = message.keep_alive();
    for (const auto& field : message) a.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    a.body = std::move(message.body());
    return a;
}

LoopbackClient::Answer LoopbackClient::request(std::string_view method, std::string_view target, std::string body,
                                               const Headers& headers) {
    http::request<http::string_body> r;
    r.method_string(method);
    r.target(target);
    r.version(11);
    r.set(http::field::host, "127.0.0.1");
    // `insert` keeps repeated names as separate fields, where `set` would leave only the last.
    for (const auto& [n, v] : headers) r.insert(n, v);
    r.body() = std::move(body);
    // Derives the length headers from the body, so it must come after the body is in place.
    r.prepare_payload();
    if (const Outcome sent = outcomeOf(impl_->run([&](auto done) { http::async_write(impl_->stream, r, done); })))
        return Answer{false, sent, 0, false, {}, {}};
    return read(method == "HEAD");
}

bool LoopbackClient::closedByServer() {
    char byte;
    const beast::error_code ec =
        impl_->run([&](auto done) { impl_->stream.async_read_some(net::buffer(&byte, 1), done); });
    // A timeout means the connection was still open. An arriving byte also gives false, and is
    // consumed.
    return ec && ec != beast::error::timeout;
}

std::size_t LoopbackClient::bytesWaiting() {
    beast::error_code ec;
    const std::size_t inSocket = impl_->stream.socket().available(ec);
    // With 12 bytes left in the buffer and 30 in the socket the result is 42.
    return impl_->buffer.size() + (ec ? 0 : inSocket);
}

}  // namespace zorvtest
