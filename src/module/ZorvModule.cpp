#include "module/ZorvModule.h"

#include <atomic>
#include <new>
#include <string>

#include "core/Exception.h"
#include "module/ComponentGlue.h"
#include "module/SourceUnit.h"

namespace zorvcore {
namespace {

// State of the component runtime under the class records: whether the
// module's class hooks have been told of the attach.
struct ComponentRuntimeModule {
    bool attached = false;
};

constinit ComponentRuntimeModule g_runtime{};
constinit std::atomic<long> g_locks{0};

// Constant-initialised so that class records can be linked into it from any
// unit's initialiser, whatever the order of units.
constinit core::RODE_Module g_module{&g_runtime, kModuleName, kModuleVersion, nullptr, nullptr};

// The module's bundle, opened right after the class records are linked and
// closed by the detach; kept in storage of its own so that the order of the
// library's static destructors cannot end it before the detach has run.
struct BundleHolder {
    BundleHolder() { ::new (storage) core::RODE_ResourceBundle(kModuleName); }
    core::RODE_ResourceBundle& get() { return *std::launder(reinterpret_cast<core::RODE_ResourceBundle*>(storage)); }
    void close() {
        if (!closed) get().~RODE_ResourceBundle();
        closed = true;
    }
    alignas(core::RODE_ResourceBundle) unsigned char storage[sizeof(core::RODE_ResourceBundle)];
    bool closed = false;
};
__attribute__((init_priority(1001))) BundleHolder g_bundle;

void callClassHooks(bool attach) {
    for (core::RODE_ClassRecord* r = g_module.head; r; r = r->next)
        if (r->objectMain) r->objectMain(attach);
}

// Library attach: runs after every static initialiser of the library.
__attribute__((constructor)) void attachModule() {
    g_module.initialize();
    callClassHooks(true);
    g_runtime.attached = true;
    g_module.bundle = &g_bundle.get();
}

// Library detach: bundle first, module last.
__attribute__((destructor)) void detachModule() {
    g_bundle.get().cleanup();
    for (core::RODE_ClassRecord* r = g_module.head; r; r = r->next) {
        if (r->cachedFactory) {
            r->cachedFactory->release();
            r->cachedFactory = nullptr;
        }
        if (r->objectMain) r->objectMain(false);
    }
    g_runtime.attached = false;
    g_module.cleanup();
    g_module.bundle = nullptr;
    g_bundle.close();
}

}  // namespace

core::RODE_Module& module() { return g_module; }
const core::RODE_ResourceBundle& moduleBundle() { return g_bundle.get(); }
bool isModuleAttached() { return g_runtime.attached; }
void lockModule() { g_locks.fetch_add(1); }
void unlockModule() { g_locks.fetch_sub(1); }
long moduleLockCount() { return g_locks.load(); }

core::WString loadModuleString(std::string_view key) { return core::load_wstring(moduleBundle(), key); }

std::uint32_t processLanguageIndex() {
    core::RODE_Process* process = core::current_process();
    return process ? process->currentLanguageIndex() : 0;
}

void throwAssertionFailure(const char* expression, SourceLocation where) {
    const std::string unit(sourceUnit(where));
    throw core::IllegalStateException(kModuleName, static_cast<int>(where.line()), unit.c_str(), expression);
}

void throwIllegalArgument(const char* expression, SourceLocation where) {
    const std::string unit(sourceUnit(where));
    throw core::IllegalArgumentException(kModuleName, static_cast<int>(where.line()), unit.c_str(), expression);
}

ClassRecordLink::ClassRecordLink(core::RODE_ClassRecord& record) { g_module.link(record); }

}  // namespace zorvcore

void RODE_Main(core::RODE_Process* process, core::RODE_ClassRegistrar* registrar, int operation) {
    switch (operation) {
    case 0:
        zorvcore::module().registerAll(process, registrar);
        break;
    case 1:
        zorvcore::module().revokeAll(process, registrar);
        break;
    default:
        break;
    }
}
