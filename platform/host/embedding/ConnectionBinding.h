// The connection of the request that a thread serves: whoever hands a
// request to the thread that serves it binds the request's connection there
// for as long as it is served; the connection context (IConnectionContext)
// answers it. The binding lives in a slot of the process context service, so
// that it is per thread and a call moved to another thread can carry it
// along with the public interfaces (getCurrentContext on the thread that
// hands the call over, setCurrentContext on the thread that runs it).
#pragma once
#include <cstdint>
#include <string_view>

#include "host/RequestServices.h"
#include "host/Services.h"

namespace host {

// A connection object with its local and peer addresses ("host:port").
ComPtr<IConnection> createConnection(const WString& localAddress, const WString& peerAddress);
// How long the answer of the request served on such a connection is to be
// held back (IAnswerHold), in milliseconds; 0 for other objects.
std::uint32_t answerHold(IConnection* connection);
// "address:port"; an IPv6 address in brackets ("[::1]:54321").
WString endpointText(std::string_view address, std::uint16_t port);

// Binds the connection to the calling thread until the binding ends, when
// the one bound before comes back. Made and ended on the same thread. Without
// a process context service it binds nothing.
class ConnectionBinding {
public:
    explicit ConnectionBinding(IConnection* connection);
    ~ConnectionBinding();
    ConnectionBinding(const ConnectionBinding&) = delete;
    ConnectionBinding& operator=(const ConnectionBinding&) = delete;

private:
    IProcessContextService* service_;
    ComPtr<core::IUnknown> previous_;
};

}  // namespace host
