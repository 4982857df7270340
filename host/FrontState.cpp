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

void FrontState::logRefused() {
    std::lock_guard lock(logMutex);
    if (const auto refused = refusedLog.count(std::chrono::steady_clock::now()))
        logMessage(core::LogLevel::Warning,
                   "connections refused at the cap on open connections (" + std::to_string(maxConnections) +
                       " in all, " + std::to_string(publication.connections.perAddress) +
                       " of one address): " + std::to_string(refused),
                   __LINE__);
}

void FrontState::logAcceptFailed(const beast::error_code& ec) {
    std::lock_guard lock(logMutex);
    if (const auto failures = acceptFailedLog.count(std::chrono::steady_clock::now()))
        logMessage(core::LogLevel::Warning,
                   "accepting a connection failed: " + ec.message() + " (" + std::to_string(failures) + " times)",
                   __LINE__);
}

void FrontState::accept(FrontLoop& loop) {
    // The connection's socket belongs to the loop that accepts it.
    loop.acceptor.async_accept(loop.io.get_executor(), [this, &loop](beast::error_code ec, LoopSocket socket) {
        if (stopping || ec == net::error::operation_aborted) return;
        if (ec) return onAcceptFailed(loop, ec);
        if (takeForReserve(socket)) return accept(loop);
        beast::error_code peerError;
        const tcp::endpoint remote = socket.remote_endpoint(peerError);
        std::uint64_t id = 0;
        if (peerError) {
            // The client is gone already.
        } else if (!admit(normalized(remote.address()), id)) {
            // Closed at once: the connections already open go on being served.
            if (!stopping) logRefused();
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
        accept(loop);
    });
}

bool FrontState::takeForReserve(LoopSocket& socket) {
    // Another loop may have accepted with the descriptor a reserve was given
    // up for; the process is then at its limit and this connection is closed
    // like the waiting ones, its descriptor becoming the reserve again.
    std::lock_guard lock(spareMutex);
    if (!spareLost || spareDescriptor >= 0) return spareLost = false;
    spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (spareDescriptor < 0) {
        beast::error_code ignored;
        socket.close(ignored);
        spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (!stopping) logRefused();
    }
    spareLost = spareDescriptor < 0;
    return !socket.is_open();
}

void FrontState::onAcceptFailed(FrontLoop& loop, const beast::error_code& ec) {
    logAcceptFailed(ec);
    // Out of descriptors, the waiting connection is taken with the reserve
    // and closed, instead of staying in the queue and failing every accept.
    if (outOfDescriptors(ec)) {
        std::unique_lock lock(spareMutex);
        // A reserve lost to another loop's accept is taken again once a descriptor is free.
        if (spareDescriptor < 0) spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        spareLost = spareDescriptor < 0 && spareLost;
        if (spareDescriptor >= 0) {
            ::close(spareDescriptor);
            const int waiting =
                ::accept4(loop.acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (waiting >= 0) ::close(waiting);
            spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            spareLost = spareDescriptor < 0;
            lock.unlock();
            if (waiting >= 0) return accept(loop);
        }
    }
    loop.acceptRetry.expires_after(kAcceptPause);
    loop.acceptRetry.async_wait([this, &loop](beast::error_code waitError) {
        if (!waitError && !stopping) accept(loop);
    });
}

void FrontState::start() {
    std::lock_guard lifecycle(lifecycleMutex);
    if (started) throw core::Exception(u"The HTTP front is already started");
    const std::string where = settings.address + ":" + std::to_string(settings.port);
    try {
        factory = host::createResponseFactory(host::AnswerSettings{publication.secure, settings.spoolThreshold});
        if (!factory) throw core::Exception(u"no response factory");
        for (unsigned i = 0; i < std::max(1u, settings.ioThreads); ++i) loops.push_back(std::make_unique<FrontLoop>());
        tcp::resolver resolver(loops.front()->io);
        auto endpoints = resolver.resolve(settings.address, std::to_string(settings.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service);
        if (endpoints.empty()) throw core::Exception(u"the address does not resolve");
        tcp::endpoint endpoint = *endpoints.begin();
        if (endpoint.port() != 0) {
            // A port that another socket holds is refused as before, also
            // when that socket lets others share it (SO_REUSEPORT): it is
            // bound once on its own, without sharing, and let go.
            LoopAcceptor probe(loops.front()->io.get_executor());
            probe.open(endpoint.protocol());
            probe.set_option(net::socket_base::reuse_address(true));
            probe.bind(endpoint);
        }
        for (auto& loop : loops) {
            loop->acceptor.open(endpoint.protocol());
            loop->acceptor.set_option(net::socket_base::reuse_address(true));
            if (loops.size() > 1)
                loop->acceptor.set_option(net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
            loop->acceptor.bind(endpoint);
            loop->acceptor.listen(net::socket_base::max_listen_connections);
            // Port 0: the loops after the first share the port the first was given.
            if (&loop == &loops.front()) endpoint = bound = loop->acceptor.local_endpoint();
        }
        spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    } catch (const boost::system::system_error& e) {
        loops.clear();
        throw core::Exception(core::WString::fromUtf8("Cannot listen on " + where + ": " + e.code().message()));
    } catch (const core::Exception& e) {
        loops.clear();
        throw core::Exception(core::WString::fromUtf8("Cannot listen on " + where + ": ") + e.description());
    }
    started = true;
    if (!settings.handlersOnIoThreads) handlerPool.start(std::max(1u, settings.handlerThreads), shared_from_this());
    for (auto& loop : loops) {
        loop->work.emplace(loop->io.get_executor());
        net::post(loop->io, [this, at = loop.get()] { accept(*at); });
    }
    // A loop's thread holds the state: a handler that runs on it when stop()
    // gave up waiting finds the state alive when it returns.
    const std::shared_ptr<FrontState> keep = shared_from_this();
    for (auto& loop : loops)
        loop->thread = std::thread([keep, at = loop.get()] {
            for (;;) {
                try {
                    at->io.run();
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
    for (auto& loop : loops)
        net::post(loop->io, [at = loop.get()] {
            beast::error_code ec;
            at->acceptor.close(ec);
            at->acceptRetry.cancel();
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
    handlersReturned = running == 0;
    for (auto& loop : loops) loop->work.reset();
    // A loop whose thread is held by a handler that does not return ends on
    // its own once the handler has: its thread is let go.
    const bool waitForLoops = handlersReturned || !settings.handlersOnIoThreads;
    for (auto& loop : loops) {
        if (waitForLoops) loop->thread.join();
        else loop->thread.detach();
    }
    if (!handlersReturned)
        logMessage(core::LogLevel::Warning,
                   std::to_string(running) + " request handlers still run at shutdown; they end on their own",
                   __LINE__);
    handlerPool.stop(handlersReturned);
    return handlersReturned;
}

}  // namespace zorvhost::front
