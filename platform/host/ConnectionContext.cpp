// The connection context: the connection of the request served on the
// calling thread, as ConnectionBinding bound it.
#include <atomic>

#include "ConnectionBinding.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// One connection as its request sees it. The peer is fixed at construction, so only the hold time
// changes, and it is atomic because holdAnswer may be called from several threads at once.
class Connection final : public core::Counted<IConnection, IAnswerHold> {
public:
    Connection(const WString& localAddress, const WString& peerAddress) : peer_{localAddress, peerAddress} {}
    void getPeer(PeerInfo& peer) override { peer = peer_; }
    void holdAnswer(std::uint32_t milliseconds) override {
        // Keeps the longest hold asked for. A failed exchange reloads held, so the loop ends by
        // storing or by finding a value at least as long: with 500 kept, 200 changes nothing and
        // 800 replaces it.
        std::uint32_t held = hold_.load();
        while (milliseconds > held && !hold_.compare_exchange_weak(held, milliseconds)) {
        }
    }
    std::uint32_t hold() const { return hold_.load(); }

private:
    const PeerInfo peer_;
    std::atomic<std::uint32_t> hold_{0};
};

class ConnectionContext final : public core::Counted<IConnectionContext> {
public:
    ComPtr<IConnection> getCurrentConnection() override {
        auto* service = core::queryService<IProcessContextService>();
        if (!service) return nullptr;
        const ComPtr<core::IUnknown> bound = service->getCurrentContext(kConnectionContextSlot);
        return bound ? core::query<IConnection>(bound.get()) : nullptr;
    }
};

}  // namespace

ComPtr<IConnection> createConnection(const WString& localAddress, const WString& peerAddress) {
    return core::makeObject<Connection, IConnection>(localAddress, peerAddress);
}

std::uint32_t answerHold(IConnection* connection) {
    // Only the connection objects made here keep what was asked.
    const auto* made = dynamic_cast<const Connection*>(connection);
    return made ? made->hold() : 0;
}

WString endpointText(std::string_view address, std::uint16_t port) {
    const bool bracket = address.find(':') != std::string_view::npos && !address.starts_with('[');
    std::string text = bracket ? "[" + std::string(address) + "]" : std::string(address);
    return WString::fromUtf8(text + ":" + std::to_string(port));
}

ConnectionBinding::ConnectionBinding(IConnection* connection)
    : service_(core::queryService<IProcessContextService>()) {
    if (!service_) return;
    // The earlier binding is kept for the destructor to put back, so bindings can nest, provided
    // they end in the reverse order of their making.
    previous_ = service_->getCurrentContext(kConnectionContextSlot);
    service_->setCurrentContext(kConnectionContextSlot, connection);
}

ConnectionBinding::~ConnectionBinding() {
    if (service_) service_->setCurrentContext(kConnectionContextSlot, previous_.get());
}

core::Result createConnectionContext(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ConnectionContext>(outer, iid, out);
}

}  // namespace host
