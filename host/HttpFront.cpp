// The HTTP front: Boost.Beast over Asio, an event loop per I/O thread, the
// handler on the loop's thread or on a pool of handler threads.
#include "HttpFront.h"

#include "FrontState.h"

namespace zorvhost {

using front::FrontState;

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
