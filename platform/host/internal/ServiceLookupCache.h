// The services each thread found in a host process's registry, remembered
// until any registry changes, so that a repeated lookup takes no lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/Component.h"
#include "core/Guid.h"

namespace host {

// Each thread keeps a small table of its own; an entry holds for its owner
// (a number no other owner ever gets) and for the registries' generation it
// was found in. Every change of a registry moves the generation on, which
// forgets every thread's entries at once. The owner keeps what it answers
// alive until it is destroyed, and its destruction is a change too. One
// fixed table for all owners rather than PerThread's map per thread: a
// lookup here runs on every service call and must cost no map search.
class ServiceLookupCache {
public:
    ServiceLookupCache() : owner_(nextOwner()) {}
    ServiceLookupCache(const ServiceLookupCache&) = delete;
    ServiceLookupCache& operator=(const ServiceLookupCache&) = delete;

    // Taken before a lookup in the registry, given back with what it found.
    std::uint64_t stamp() const { return generation().load(std::memory_order_acquire); }

    // The service this thread found for the id since the last change; null when none.
    core::IUnknown* find(const core::Guid& iid) const {
        const Slot& slot = slots()[index(iid)];
        if (slot.owner != owner_ || slot.generation != stamp() || slot.iid != iid) return nullptr;
        return slot.service;
    }

    // Remembers the service found by a lookup that began at `stamp`.
    void remember(std::uint64_t stamp, const core::Guid& iid, core::IUnknown* service) const {
        slots()[index(iid)] = Slot{owner_, stamp, iid, service};
    }

    // The registry changed (under its lock, once the change is made).
    static void changed() { generation().fetch_add(1, std::memory_order_acq_rel); }

private:
    struct Slot {
        std::uint64_t owner = 0;
        std::uint64_t generation = 0;
        core::Guid iid;
        core::IUnknown* service = nullptr;
    };
    static constexpr std::size_t kSlots = 32;

    static std::size_t index(const core::Guid& iid) { return std::hash<core::Guid>()(iid) % kSlots; }
    static std::array<Slot, kSlots>& slots() {
        thread_local std::array<Slot, kSlots> table;
        return table;
    }
    static std::atomic<std::uint64_t>& generation() {
        static std::atomic<std::uint64_t> value{1};
        return value;
    }
    static std::uint64_t nextOwner() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1);
    }

    std::uint64_t owner_;
};

}  // namespace host
