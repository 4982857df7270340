/*
 * Tracks, for each service instance and thread, whether the thread is inside an infobase context,
 * and passes that context's events to its listeners. An instance takes its slot number from a
 * rising counter, and the thread-local map finds the thread's record by it, so the records need no
 * lock. begin() opens the context, listeners and events need it open, and end() empties the record
 * for the next begin(). Records hold plain listener pointers, so a listener has to be removed, or
 * the context ended, before it dies.
 */
#include "road/InfoBaseContextImpl.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "errors/ExceptionReport.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

// The thread-local slots of the service instances: each instance owns one
// number; a thread's records die with the thread.
std::atomic<std::uint64_t> g_nextSlot{1};
thread_local std::unordered_map<std::uint64_t, std::unique_ptr<InfoBaseContextImpl::ThreadContextRecord>> t_records;

}  // namespace

ZORV_CLASS_RECORD(infoBaseContext, &CLSID_InfoBaseContextImpl, &createProcessService<InfoBaseContextImpl>,
                  core::kClassKindService, &zorv::IInfoBaseContextService::iid)

InfoBaseContextImpl::InfoBaseContextImpl() : slot_(g_nextSlot.fetch_add(1)) {}

// Reaches only the map of the destroying thread; records of other threads stay in their own maps.
InfoBaseContextImpl::~InfoBaseContextImpl() { t_records.erase(slot_); }

InfoBaseContextImpl::ThreadContextRecord* InfoBaseContextImpl::record() {
    // An inactive record counts as none, so current() is null after end() although the record
    // still exists.
    auto it = t_records.find(slot_);
    return it == t_records.end() || !it->second->active ? nullptr : it->second.get();
}

InfoBaseContextImpl::ThreadContextRecord& InfoBaseContextImpl::requireRecord() {
    ThreadContextRecord* r = record();
    if (!r) throwAssertionFailure("context != nullptr");
    return *r;
}

zorv::IInfoBaseContextEvents* InfoBaseContextImpl::current() {
    return record() ? static_cast<zorv::IInfoBaseContextEvents*>(this) : nullptr;
}

void InfoBaseContextImpl::begin() {
    if (record()) throwAssertionFailure("context == nullptr");
    // On the thread's first context operator[] leaves a null pointer here, which the next line
    // fills.
    auto& kept = t_records[slot_];
    if (!kept) kept = std::make_unique<ThreadContextRecord>();
    kept->active = true;
}

void InfoBaseContextImpl::end() {
    auto it = t_records.find(slot_);
    if (it == t_records.end()) return;
    ThreadContextRecord& r = *it->second;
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
    for (auto* listener : r.listeners) snapshot.emplace_back(listener);
    // An exception that leaves `notify` ends the loop, and the remaining listeners miss the event.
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

// With noexcept, an exception from a listener, or from requireRecord() outside a context, ends the
// process through std::terminate.
void InfoBaseContextImpl::notifyContextEvent4(core::IUnknown* object) noexcept {
    fanOut([&](zorv::IInfoBaseContextListener* l) { l->onContextEvent4(object); });
}

void InfoBaseContextImpl::notifyContextEvent5(core::IUnknown* object) {
    fanOut([&](zorv::IInfoBaseContextListener* l) {
        // The try block sits inside the loop's callback, so after a core exception from one
        // listener the next is still called.
        try {
            l->onContextEvent5(object);
        } catch (const core::Exception& e) {
            reportException(e);
        }
    });
}

void InfoBaseContextImpl::notifyContextEvent6(core::IUnknown* object) noexcept {
    fanOut([&](zorv::IInfoBaseContextListener* l) { l->onContextEvent6(object); });
}

std::uint64_t InfoBaseContextImpl::addListener(zorv::IInfoBaseContextListener* listener) {
    ThreadContextRecord& r = requireRecord();
    r.listeners.push_back(listener);
    // The result is the number of entries, not a handle. The same listener added twice has two
    // entries and is called twice.
    return ++r.count;
}

void InfoBaseContextImpl::removeListener(zorv::IInfoBaseContextListener* listener) {
    ThreadContextRecord& r = requireRecord();
    // std::erase drops all entries of this pointer and returns how many: with entries A, B, A,
    // removing A takes `count` from 3 to 1. An unknown pointer changes nothing.
    r.count -= std::erase(r.listeners, listener);
}

}  // namespace zorvcore
