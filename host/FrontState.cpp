#include "FrontState.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ConnectionBinding.h"
#include "FrontSession.h"
#include "core/Exception.h"
#include "host/ExtensionHeaders.h"

namespace zorvhost::front {

namespace {

constexpr std::uint64_t kReservedDescriptors = 64;

// Accepting again after a failure to accept: soon, but not in a busy loop.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

bool outOfDescriptors(const beast::error_code& ec) {
    return ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

FrontState::~FrontState() {
    if (spareDescriptor >= 0) ::close(spareDescriptor);
}

std::uint64_t FrontState::descriptorRoom() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
    const std::uint64_t descriptors = limit.rlim_cur;
    return descriptors > 2 * kReservedDescriptors ? (descriptors - kReservedDescriptors) / 2 : descriptors / 4 + 1;
}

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
        view.holdMilliseconds = host::answerHold(connection.get());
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

bool FrontState::admit(const net::ip::address& peer, std::uint64_t& id) {
    std::lock_guard lock(sessionsMutex);
    if (stopping) return false;
    if (admitted >= maxConnections) return false;
    // A trusted proxy brings the connections of many clients.
    const bool capped = !isTrusted(peer);
    auto at = admittedByAddress.find(peer);
    if (capped && at != admittedByAddress.end() && at->second >= publication.connections.perAddress) return false;
    if (at == admittedByAddress.end()) at = admittedByAddress.emplace(peer, 0).first;
    ++at->second;
    ++admitted;
    id = nextSessionId++;
    return true;
}

bool FrontState::addSession(std::uint64_t id, const std::shared_ptr<FrontSession>& session) {
    std::lock_guard lock(sessionsMutex);
    if (stopping) return false;
    sessions.emplace(id, session);
    return true;
}

void FrontState::removeSession(std::uint64_t id, const net::ip::address& peer) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(id);
    if (auto at = admittedByAddress.find(peer); at != admittedByAddress.end() && --at->second == 0)
        admittedByAddress.erase(at);
    --admitted;
    if (sessions.empty()) sessionsEmpty.notify_all();
}

void FrontState::accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || ec == net::error::operation_aborted) return;
        if (ec) return onAcceptFailed(ec);
        beast::error_code peerError;
        const tcp::endpoint remote = socket.remote_endpoint(peerError);
        std::uint64_t id = 0;
        if (peerError) {
            // The client is gone already.
        } else if (!admit(normalized(remote.address()), id)) {
            // Closed at once: the connections already open go on being served.
            if (!stopping)
                if (const auto refused = refusedLog.count(std::chrono::steady_clock::now()))
                    logMessage(core::LogLevel::Warning,
                               "connections refused at the cap on open connections (" +
                                   std::to_string(maxConnections) + " in all, " +
                                   std::to_string(publication.connections.perAddress) +
                                   " of one address): " + std::to_string(refused),
                               __LINE__);
        } else {
            std::shared_ptr<FrontSession> session;
            try {
                session = std::make_shared<FrontSession>(std::move(socket), remote, shared_from_this(), id);
            } catch (const std::exception& e) {
                removeSession(id, normalized(remote.address()));
                logMessage(core::LogLevel::Error, std::string("a connection could not be set up: ") + e.what(),
                           __LINE__);
            }
            if (session) {
                if (addSession(id, session)) session->run();
                else session->forceClose();
            }
        }
        accept();
    });
}

void FrontState::onAcceptFailed(const beast::error_code& ec) {
    if (const auto failures = acceptFailedLog.count(std::chrono::steady_clock::now()))
        logMessage(core::LogLevel::Warning,
                   "accepting a connection failed: " + ec.message() + " (" + std::to_string(failures) + " times)",
                   __LINE__);
    // Out of descriptors, the waiting connection is taken with the reserve
    // and closed, instead of staying in the queue and failing every accept.
    if (outOfDescriptors(ec) && spareDescriptor >= 0) {
        ::close(spareDescriptor);
        const int waiting = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (waiting >= 0) ::close(waiting);
        spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (waiting >= 0) return accept();
    }
    acceptRetry.expires_after(kAcceptPause);
    acceptRetry.async_wait([this](beast::error_code waitError) {
        if (!waitError && !stopping) accept();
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
        spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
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
    std::vector<std::shared_ptr<FrontSession>> alive;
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

}  // namespace zorvhost::front
