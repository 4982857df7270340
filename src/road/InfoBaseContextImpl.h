// The per-thread infobase context service: a process service of the module.
#pragma once
#include <vector>

#include "module/ComponentGlue.h"
#include "zorv/Request.h"

namespace zorvcore {

inline constexpr Guid CLSID_InfoBaseContextImpl = zorv::IInfoBaseContextService::clsid;

// Keeps for each thread whether it runs inside an infobase context, and the
// listeners of that context's events.
class InfoBaseContextImpl : public CountedObject<zorv::IInfoBaseContextService, zorv::IInfoBaseContextEvents> {
public:
    InfoBaseContextImpl();
    ~InfoBaseContextImpl() override;

    // IInfoBaseContextService
    zorv::IInfoBaseContextEvents* current() override;
    void begin() override;
    void end() override;

    // IInfoBaseContextEvents, acting on the calling thread's context
    void notifyContextEvent1(core::IUnknown* object) override;
    void notifyContextEvent2(core::IUnknown* object) override;
    void notifyBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) override;
    void notifyContextEvent4(core::IUnknown* object) noexcept override;
    void notifyContextEvent5(core::IUnknown* object) override;
    void notifyContextEvent6(core::IUnknown* object) noexcept override;
    std::uint64_t addListener(zorv::IInfoBaseContextListener* listener) override;
    void removeListener(zorv::IInfoBaseContextListener* listener) override;

    // The record a thread keeps while it runs inside a context; kept, empty
    // and inactive, between its contexts, so that a context begins without
    // allocating.
    struct ThreadContextRecord {
        std::vector<zorv::IInfoBaseContextListener*> listeners;
        std::uint64_t count = 0;
        bool active = false;
    };

private:
    ThreadContextRecord* record();
    ThreadContextRecord& requireRecord();
    template <class Notify>
    void fanOut(Notify&& notify);

    std::uint64_t slot_;  // this instance's thread-local slot
    ModuleLock lock_;
};

}  // namespace zorvcore
