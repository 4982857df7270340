/*
 * Marks a thread as being inside an infobase context and passes the context's events to that
 * thread's listeners; a second service opens infobase connections. The mark and the listener list
 * sit in a thread-local record found by the service instance's slot number, so threads share no
 * listener state and need no lock. Listeners are added, removed and notified between begin and
 * end; outside that span these calls raise an assertion failure. The connection opener uses none
 * of this state.
 */
#include "InfoBaseContextImpl.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "PontrelException.h"
#include "SharedConstants.h"
#include "components/Backend.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace zorvcore {
namespace {

constexpr const char* kUnit = "InfoBaseContextImpl";
constexpr Guid kConnectionTrackerClsid = core::guid("4285C8C1-B8CC-49E1-9263-93E60430B357");
constexpr std::uint32_t kPlatformVersionNumber = 80319;

// The thread-local slots of the service instances: each instance owns one
// number; a thread's records die with the thread.
std::atomic<std::uint64_t> g_nextSlot{1};
thread_local std::unordered_map<std::uint64_t, std::unique_ptr<InfoBaseContextImpl::ThreadContextRecord>> t_records;

}  // namespace

ZORV_CLASS_RECORD(infoBaseContext, &CLSID_InfoBaseContextImpl, &createProcessService<InfoBaseContextImpl>,
                  core::kClassKindService, &zorv::IInfoBaseContextService::iid)
ZORV_CLASS_RECORD(connectionOpener, &CLSID_InfoBaseConnectionOpener, &createProcessService<InfoBaseConnectionOpener>,
                  core::kClassKindService, &zorv::IInfoBaseConnectionOpener::iid)

InfoBaseContextImpl::InfoBaseContextImpl() : slot_(g_nextSlot.fetch_add(1)) {}

// Erases the record of the destroying thread alone. Records in other threads stay until those
// threads end, but slot numbers come from a growing counter, so a later instance does not pick up
// an old record.
InfoBaseContextImpl::~InfoBaseContextImpl() { t_records.erase(slot_); }

InfoBaseContextImpl::ThreadContextRecord* InfoBaseContextImpl::record() {
    auto it = t_records.find(slot_);
    return it == t_records.end() || !it->second->active ? nullptr : it->second.get();
}

InfoBaseContextImpl::ThreadContextRecord& InfoBaseContextImpl::requireRecord() {
    ThreadContextRecord* r = record();
    if (!r) throwAssertionFailure(__LINE__, kUnit, "context != nullptr");
    return *r;
}

zorv::IInfoBaseContextEvents* InfoBaseContextImpl::current() {
    return record() ? static_cast<zorv::IInfoBaseContextEvents*>(this) : nullptr;
}

void InfoBaseContextImpl::begin() {
    if (record()) throwAssertionFailure(__LINE__, kUnit, "context == nullptr");
    auto& kept = t_records[slot_];
    if (!kept) kept = std::make_unique<ThreadContextRecord>();
    kept->active = true;
}

void InfoBaseContextImpl::end() {
    auto it = t_records.find(slot_);
    if (it == t_records.end()) return;
    ThreadContextRecord& r = *it->second;
    // The list holds plain pointers without references, so a listener must stay alive until it is
    // removed or this runs. The record itself stays in the map, inactive, and the next begin on
    // this thread uses it again.
    r.listeners.clear();
    r.count = 0;
    r.active = false;
}

// Calls every listener registered when the event began, in registration
// order; the snapshot holds references so that a listener removed meanwhile
// stays alive until the fan-out ends.
template <class Notify>
void InfoBaseContextImpl::fanOut(Notify&& notify) {
    ThreadContextRecord& r = requireRecord();
    std::vector<core::ComPtr<zorv::IInfoBaseContextListener>> snapshot;
    snapshot.reserve(r.listeners.size());
    // With listeners A, B and C, if A removes C during its call, C is still notified this time; a
    // listener added meanwhile waits for the next event. An exception that leaves notify ends the
    // loop, so the listeners after it are not called.
    for (auto* listener : r.listeners) snapshot.emplace_back(listener);
    for (auto& listener : snapshot) notify(listener.get());
}

void InfoBaseContextImpl::notifyContextEvent1(core::IUnknown* object) {
    fanOut([&](zorv::IInfoBaseContextListener* l) { l->onContextEvent1(object); });
}

void InfoBaseContextImpl::notifyContextEvent2(core::IUnknown* object) {
    fanOut([&](zorv::IInfoBaseContextListener* l) { l->onContextEvent2(object); });
}

void InfoBaseContextImpl::notifyBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) {
    fanOut([&](zorv::IInfoBaseContextListener* l) { l->onBeforeCommitTransaction(context, committing); });
}

// Nothing may be thrown out of here: a listener that throws, or a call made outside begin and end,
// terminates the process.
void InfoBaseContextImpl::notifyContextEvent4(core::IUnknown* object) noexcept {
    fanOut([&](zorv::IInfoBaseContextListener* l) { l->onContextEvent4(object); });
}

void InfoBaseContextImpl::notifyContextEvent5(core::IUnknown* object) {
    fanOut([&](zorv::IInfoBaseContextListener* l) {
        // Caught per listener, so one that fails with a core exception is reported and the next
        // ones still hear the event; other exception types stop the fan-out.
        try {
            l->onContextEvent5(object);
        } catch (const core::Exception& e) {
            reportException(e, __LINE__, kUnit);
        }
    });
}

void InfoBaseContextImpl::notifyContextEvent6(core::IUnknown* object) noexcept {
    fanOut([&](zorv::IInfoBaseContextListener* l) { l->onContextEvent6(object); });
}

std::uint64_t InfoBaseContextImpl::addListener(zorv::IInfoBaseContextListener* listener) {
    ThreadContextRecord& r = requireRecord();
    // Duplicates are kept: with A and B registered, adding A again returns 3, A is then called
    // twice per event, and one removeListener(A) erases both entries and leaves the count at 1.
    // The returned number is a count, not a handle.
    r.listeners.push_back(listener);
    return ++r.count;
}

void InfoBaseContextImpl::removeListener(zorv::IInfoBaseContextListener* listener) {
    ThreadContextRecord& r = requireRecord();
    r.count -= std::erase(r.listeners, listener);
}

void InfoBaseConnectionOpener::open(core::ComPtr<host::IInfoBaseContext>& connection, const WString& connectString,
                                    const WString& applicationName, std::int32_t code,
                                    const std::array<std::uint8_t, 24>& runtimeRecord,
                                    const host::SeanceDebugSettings& debugSettings, const Guid* seanceId, bool flagA,
                                    bool flagB, const ConnectionCallback* callback) {
    try {
        auto* environment = core::queryService<host::IRuntimeEnvironment>();
        if (!environment) throwAssertionFailure(__LINE__, kUnit, "runtime environment != nullptr");
        {
            auto tracker = core::createObject<core::IUnknown>(kConnectionTrackerClsid);
            host::RuntimeConnectionRecord record{runtimeRecord, flagA, true};
            environment->openConnection(connection, connectString, 0, applicationName, true, code, record, flagB,
                                        tracker.get(), 0, debugSettings, true, 0, seanceId, 0, kPlatformVersionNumber);
        }
        if (!connection) throwAssertionFailure(__LINE__, kUnit, "connection != nullptr");

        auto manager = connection->getConfigurationManager();
        // Strictly greater, so the highest supported version itself still opens; a connection
        // without a configuration manager skips the check. The throw comes after connection was
        // filled, so a caller must go by the exception, not by the pointer.
        if (manager && manager->getVersion().code > kHighestConfigVersionCode) {
            constexpr std::int32_t kVersionNotSupported = 2;
            WString text;
            if (auto messages = core::createObject<host::IConfigurationMessages>(host::IConfigurationMessages::clsid))
                text = messages->getMessageText(kVersionNotSupported, {});
            throw backend::ConfigMngrException(kVersionNotSupported, text);
        }
        if (callback && *callback) (*callback)(connection.get());
        // Comes last, so a connection refused by the version check or by a throwing callback is
        // not announced.
        if (auto* state = core::queryService<host::IConnectionStateService>()) state->connectionOpened();
    } catch (const core::Exception& e) {
        reportException(e, __LINE__, kUnit);
        throw;
    }
}

}  // namespace zorvcore
