// The component model: interfaces queried by id, counted references, class
// records, modules, the class registrar and the process.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Guid.h"

namespace core {

using Result = std::int32_t;

inline constexpr Result kOk = 0;
inline constexpr Result kFalse = 1;
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002u);   // E_NOINTERFACE
inline constexpr Result kPointer = static_cast<Result>(0x80004003u);       // E_POINTER
inline constexpr Result kFail = static_cast<Result>(0x80004005u);          // E_FAIL
inline constexpr Result kNoAggregation = static_cast<Result>(0x80040110u); // CLASS_E_NOAGGREGATION
inline constexpr Result kClassNotAvailable = static_cast<Result>(0x80040111u);
inline constexpr Result kClassNotRegistered = static_cast<Result>(0x80040154u);
inline constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);   // E_OUTOFMEMORY

inline constexpr bool succeeded(Result r) { return r >= 0; }
inline constexpr bool failed(Result r) { return r < 0; }

// Every interface derives from IUnknown and names its id as `iid`.
struct IUnknown {
    static constexpr Guid iid = guid("00000000-0000-0000-C000-000000000046");
    virtual Result queryInterface(const Guid& iid, void** out) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

protected:
    ~IUnknown() = default;
};

// Ends the life of an object that does not count references (class kind 1).
struct IDestroyable : IUnknown {
    static constexpr Guid iid = guid("2A407BA6-EE87-47BF-8896-BDE7F3109BE1");
    virtual void destroy() = 0;
};

// Counted reference to an interface. Releases what it holds on destruction.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->addRef();
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& o) : p_(o.get()) {
        if (p_) p_->addRef();
    }
    ~ComPtr() { reset(); }

    ComPtr& operator=(const ComPtr& o) {
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // Adopts a reference that the caller already owns.
    static ComPtr adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    // Out-parameter slot: releases the current reference first.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const ComPtr& o) const { return p_ == o.p_; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }

    // Queries the held object for another interface; null when not offered.
    template <class U>
    ComPtr<U> as() const {
        ComPtr<U> r;
        if (p_) p_->queryInterface(U::iid, r.putVoid());
        return r;
    }

private:
    T* p_ = nullptr;
};

// Queries any object for interface U; null when not offered.
template <class U, class T>
ComPtr<U> query(T* p) {
    ComPtr<U> r;
    if (p) p->queryInterface(U::iid, r.putVoid());
    return r;
}

// Creates instances of one class.
struct IClassFactory : IUnknown {
    static constexpr Guid iid = guid("00000001-0000-0000-C000-000000000046");
    virtual Result createInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    virtual Result lockServer(bool lock) = 0;
};

using InstanceCreator = Result (*)(IUnknown* outer, const Guid& iid, void** out);
using ClassObjectGetter = Result (*)(InstanceCreator creator, const Guid& iid, void** out);

// Kinds of class records.
inline constexpr std::uint32_t kClassKindCounted = 0;
inline constexpr std::uint32_t kClassKindUncounted = 1;
inline constexpr std::uint32_t kClassKindService = 2;

// One static record per component class; the module links them into a list.
struct RODE_ClassRecord {
    const Guid* clsid;                          // 1
    Result (*updateRegistry)(bool doRegister);  // 2 (null: no registry entries)
    ClassObjectGetter getClassObject;           // 3
    InstanceCreator createInstance;             // 4
    IUnknown* cachedFactory;                    // 5
    std::uint32_t registrationCookie;           // 6
    const char16_t* (*getObjectDescription)();  // 7
    const void* (*getCategoryMap)();            // 8
    void (*objectMain)(bool attach);            // 9
    std::uint32_t kind;                         // 10
    const void* (*reserved)();                  // 11
    const Guid* serviceIid;                     // 12 (kind 2 only)
    const char* moduleName;                     // 13
    RODE_ClassRecord* next;                     // 14
};

// Makes a class factory object over a creator (the shared class-object getter).
Result createClassFactory(InstanceCreator creator, const Guid& iid, void** out);

class RODE_Process;
class RODE_ResourceBundle;

// The host's class registrar: records handed to it become creatable.
class RODE_ClassRegistrar {
public:
    virtual ~RODE_ClassRegistrar() = default;
    virtual void registerClass(RODE_Process* process, RODE_ClassRecord& record) = 0;
    virtual void revokeClass(RODE_Process* process, RODE_ClassRecord& record) = 0;
};

// The module object of a component library.
struct RODE_Module {
    void* runtimeModule;          // per-library state of the component runtime
    const char* name;
    const char* version;
    RODE_ClassRecord* head;       // first class record
    RODE_ResourceBundle* bundle;  // the module's resource bundle, set on attach

    void initialize();
    void cleanup();
    // Links a record at the head of the list (called by static initialisers).
    void link(RODE_ClassRecord& record);
    void registerAll(RODE_Process* process, RODE_ClassRegistrar* registrar);
    void revokeAll(RODE_Process* process, RODE_ClassRegistrar* registrar);
};

// The entry every component library exports.
using RODE_MainFunction = void (*)(RODE_Process* process, RODE_ClassRegistrar* registrar, int operation);
inline constexpr const char* kRODE_MainSymbol = "RODE_Main";

// A component linked into the executable instead of loaded from its library:
// its module name and the entry its library would export.
struct RODE_BuiltInModule {
    const char* name;
    RODE_MainFunction main;
};
// Lists a built-in component for every host process of the executable: a
// host process that registers the platform's services afterwards attaches it
// (the entry with operation 0, and 1 when the process ends), and loading it
// by name then succeeds. A name listed before is left as it is.
void add_built_in_module(const char* name, RODE_MainFunction main);
// The built-in components listed so far, in the order listed.
std::vector<RODE_BuiltInModule> built_in_modules();

// The host process: object creation by class id, services by interface id,
// loading of sibling components.
class RODE_Process {
public:
    virtual ~RODE_Process() = default;
    virtual Result createObject(const Guid& clsid, IUnknown* outer, const Guid& iid, void** out) = 0;
    // Borrowed pointer to the service published under `iid`; null when none.
    virtual IUnknown* queryService(const Guid& iid) = 0;
    // Loads a component library by module name and registers its classes.
    virtual bool loadComponent(const char* moduleName) = 0;
    virtual WString currentLanguage() const = 0;
    // Index of the current interface language in the platform's language list
    // (0 English, 1 Russian).
    virtual std::uint32_t currentLanguageIndex() const { return currentLanguage() == u"ru" ? 1 : 0; }

    template <class I>
    ComPtr<I> createObject(const Guid& clsid) {
        ComPtr<I> r;
        createObject(clsid, nullptr, I::iid, r.putVoid());
        return r;
    }
    template <class I>
    I* queryService() {
        IUnknown* s = queryService(I::iid);
        if (!s) return nullptr;
        ComPtr<I> r;
        s->queryInterface(I::iid, r.putVoid());
        return r.get();  // services live as long as the process; the reference is borrowed
    }
};

// The calling thread's process: the process of the process data the thread
// is bound to (core/Process.h), else the one set_current_process made current.
RODE_Process* current_process();
void set_current_process(RODE_Process* process);

// Shorthands over the current process; null when there is no process or no such object.
template <class I>
ComPtr<I> createObject(const Guid& clsid) {
    RODE_Process* p = current_process();
    return p ? p->createObject<I>(clsid) : ComPtr<I>();
}
template <class I>
I* queryService() {
    RODE_Process* p = current_process();
    return p ? p->queryService<I>() : nullptr;
}

// Reference counting helpers for implementations.
class RefCount {
public:
    std::uint32_t increment() { return ++count_; }
    std::uint32_t decrement() { return --count_; }
    std::uint32_t value() const { return count_.load(); }

private:
    std::atomic<std::uint32_t> count_{0};
};

}  // namespace core
