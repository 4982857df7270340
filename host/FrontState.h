// The state of a front, shared by its connections and its handler threads.
// Only the front's units include it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>

#include "FrontFields.h"
#include "FrontLoop.h"
#include "HandlerPool.h"
#include "HttpFront.h"
#include "HttpRequestImpl.h"
#include "IntervalLog.h"
#include "host/ExtensionHeaders.h"

namespace zorvhost::front {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using core::ComPtr;

class FrontSession;
using Settings = HttpFront::Settings;

struct FrontState : std::enable_shared_from_this<FrontState> {
    FrontState(Settings s, Publication p, RequestHandler h)
        : settings(std::move(s)), publication(std::move(p)), handler(std::move(h)),
          encodedBase(encodeBaseLocation(publication.baseLocation)),
          maxConnections(publication.connections.max ? publication.connections.max : descriptorRoom()) {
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

    ~FrontState();

    // The connections the process's descriptor limit leaves room for: each
    // may hold its socket and a spooled body's file, beside a reserve for
    // the infobase, the log and the library.
    static std::uint64_t descriptorRoom();

    void start();
    bool stop();
    void accept(FrontLoop& loop);
    void onAcceptFailed(FrontLoop& loop, const boost::system::error_code& ec);
    // True when the accepted connection was closed to give the process its
    // descriptor reserve back (another loop's accept took it).
    bool takeForReserve(LoopSocket& socket);
    // A connection refused at a cap, or an accept that failed: logged once per interval.
    void logRefused();
    void logAcceptFailed(const boost::system::error_code& ec);
    // A connection of `peer` accepted: false, nothing counted, when the front
    // stops or a cap on connections is reached; otherwise it is counted in
    // under a new `id` until removeSession.
    bool admit(const net::ip::address& peer, std::uint64_t& id);
    bool addSession(std::uint64_t id, const std::shared_ptr<FrontSession>& session);
    void removeSession(std::uint64_t id, const net::ip::address& peer);
    bool isTrusted(const net::ip::address& peer) const {
        return std::find(trusted.begin(), trusted.end(), peer) != trusted.end();
    }
    // Serves one request with the peer's connection bound to the serving thread; never throws.
    host::AnswerView serve(host::RequestData data, const std::string& path, const core::WString& peerEndpoint);
    // Runs work of a connection on its loop while the I/O threads run: at
    // once when called on that loop's thread, posted to it otherwise; false,
    // the work dropped, once stop() has let them go (its answer goes nowhere then).
    template <class Work>
    bool runOnConnection(const net::any_io_executor& loop, Work&& work) {
        const auto* own = loop.target<net::io_context::executor_type>();
        if (own && own->running_in_this_thread()) {
            // On the loop's own thread, which runs while it does: no lock.
            if (!ioRunning.load(std::memory_order_acquire)) return false;
            work();
            return true;
        }
        std::lock_guard lock(ioMutex);
        if (!ioRunning.load(std::memory_order_relaxed)) return false;
        net::post(loop, std::forward<Work>(work));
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
    std::unordered_map<std::uint64_t, std::weak_ptr<FrontSession>> sessions;
    std::uint64_t nextSessionId = 1;
    // The connections admitted and not yet removed, in all and by address (guarded by sessionsMutex).
    const std::uint64_t maxConnections;
    std::uint64_t admitted = 0;
    std::unordered_map<net::ip::address, std::uint64_t> admittedByAddress;

    // What was refused and failed, logged once per interval (guarded by logMutex: every loop accepts).
    std::mutex logMutex;
    IntervalLog refusedLog{std::chrono::seconds(10)};
    IntervalLog acceptFailedLog{std::chrono::seconds(10)};
    // A descriptor held in reserve: when the process runs out, it is given up
    // for a moment to accept a waiting connection and close it at once
    // (guarded by spareMutex: one loop at a time uses it).
    std::mutex spareMutex;
    int spareDescriptor = -1;
    // The reserve was given up and could not be taken back (another loop's
    // accept took the descriptor); the next accepted connection restores it.
    bool spareLost = false;

    std::mutex lifecycleMutex;
    bool started = false;
    bool stopped = false;
    bool handlersReturned = true;  // what stop() found
    tcp::endpoint bound;

    std::mutex ioMutex;
    std::atomic<bool> ioRunning{true};  // set false under ioMutex, before the loops are let go

    // Declared last: destroyed first, with everything still queued on them.
    // The pool runs handlers only when they do not run on the loops.
    HandlerPool handlerPool;
    std::vector<std::unique_ptr<FrontLoop>> loops;
};

}  // namespace zorvhost::front
