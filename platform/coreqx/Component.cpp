// The shared class factory, the current process and the module's class list.
#include "core/Component.h"

#include <mutex>
#include <string_view>

#include "core/Process.h"
#include "coreqx/Counted.h"
#include "tova/tova.h"

namespace core {

namespace {

// Class object over one instance creator.
class ClassFactory final : public Counted<IClassFactory> {
public:
    explicit ClassFactory(InstanceCreator creator) : creator_(creator) {}

    Result createInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (!out) return kPointer;
        return creator_(outer, iid, out);
    }
    Result lockServer(bool) override { return kOk; }

private:
    InstanceCreator creator_;
};

std::atomic<RODE_Process*> currentProcess{nullptr};

struct BuiltInModules {
    std::mutex mutex;
    std::vector<RODE_BuiltInModule> list;
};

// Never destroyed: host processes may detach built-in components while other statics go away.
BuiltInModules& builtInModules() {
    static BuiltInModules* const modules = new BuiltInModules;
    return *modules;
}

}  // namespace

void add_built_in_module(const char* name, RODE_MainFunction main) {
    if (!name || !*name || !main) return;
    BuiltInModules& modules = builtInModules();
    std::lock_guard lock(modules.mutex);
    for (const RODE_BuiltInModule& m : modules.list)
        if (std::string_view(m.name) == name) return;
    modules.list.push_back({name, main});
}

std::vector<RODE_BuiltInModule> built_in_modules() {
    BuiltInModules& modules = builtInModules();
    std::lock_guard lock(modules.mutex);
    return modules.list;
}

Result createClassFactory(InstanceCreator creator, const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (!creator) return kFail;
    ClassFactory* factory = tova::newNothrow<ClassFactory>(creator);
    if (!factory) return kOutOfMemory;
    factory->addRef();
    const Result r = factory->queryInterface(iid, out);
    factory->release();
    return r;
}

// A thread bound to process data works in that data's process; any other in
// the process made current for all.
RODE_Process* current_process() {
    if (IProcessData* data = current_process_data()) return data->process();
    return currentProcess.load(std::memory_order_acquire);
}

void set_current_process(RODE_Process* process) { currentProcess.store(process, std::memory_order_release); }

// The module keeps no state of its own beyond its class list.
void RODE_Module::initialize() {}

void RODE_Module::cleanup() {}

void RODE_Module::link(RODE_ClassRecord& record) {
    record.next = head;
    head = &record;
}

namespace {

// Calls `each` on every record of the list; a call may relink the record it is given.
template <class Each>
void forEachRecord(RODE_ClassRecord* head, Each each) {
    for (RODE_ClassRecord* r = head; r;) {
        RODE_ClassRecord* next = r->next;
        each(*r);
        r = next;
    }
}

}  // namespace

void RODE_Module::registerAll(RODE_Process* process, RODE_ClassRegistrar* registrar) {
    if (registrar) forEachRecord(head, [&](RODE_ClassRecord& r) { registrar->registerClass(process, r); });
}

void RODE_Module::revokeAll(RODE_Process* process, RODE_ClassRegistrar* registrar) {
    if (registrar) forEachRecord(head, [&](RODE_ClassRecord& r) { registrar->revokeClass(process, r); });
}

}  // namespace core
