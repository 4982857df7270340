// Process data, the binding of threads to it, and the working set.
#include "core/Process.h"

#include <malloc.h>

#include <atomic>
#include <map>

#include "core/Exception.h"
#include "coreqx/Counted.h"

namespace core {

namespace {

// The process of a process data: everything through the process the data
// was made in (the data keeps the process's own settings and values).
class DelegatingProcess final : public RODE_Process {
public:
    explicit DelegatingProcess(RODE_Process* parent) : parent_(parent) {}

    Result createObject(const Guid& clsid, IUnknown* outer, const Guid& iid, void** out) override {
        // Cleared before the parent is asked, so a caller finds null when there is no parent to
        // make the object.
        if (!out) return kPointer;
        *out = nullptr;
        return parent_ ? parent_->createObject(clsid, outer, iid, out) : kClassNotRegistered;
    }
    IUnknown* queryService(const Guid& iid) override { return parent_ ? parent_->queryService(iid) : nullptr; }
    bool loadComponent(const char* moduleName) override { return parent_ && parent_->loadComponent(moduleName); }
    WString currentLanguage() const override { return parent_ ? parent_->currentLanguage() : WString(u"en"); }
    std::uint32_t currentLanguageIndex() const override { return parent_ ? parent_->currentLanguageIndex() : 0; }
    using RODE_Process::createObject;
    using RODE_Process::queryService;

private:
    // Not owned: a plain pointer that has to outlive this object. Null is allowed, and each method
    // then gives its own default.
    RODE_Process* parent_;
};

class ProcessData final : public Counted<IProcessData> {
public:
    explicit ProcessData(RODE_Process* parent) : process_(parent) {}

    // Points into this object, so it is valid only while the process data lives.
    RODE_Process* process() override { return &process_; }
    ProcessSettings& settings() override { return settings_; }
    ComPtr<IUnknown> getValue(const Guid& key) override {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(key);
        return it == values_.end() ? nullptr : it->second;
    }
    void setValue(const Guid& key, IUnknown* value) override {
        ComPtr<IUnknown> previous;  // released outside the lock
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it != values_.end()) {
            previous = std::move(it->second);
            values_.erase(it);
        }
        if (value) values_.emplace(key, ComPtr<IUnknown>(value));
    }
    void shutdown() override {
        // Declared before the lock and therefore destroyed after it: the values are released with
        // mutex_ free, and a destructor that calls back into this object does not deadlock.
        std::map<Guid, ComPtr<IUnknown>> values;
        std::lock_guard lock(mutex_);
        values.swap(values_);
        shutDown_ = true;
    }
    bool isShutDown() override {
        std::lock_guard lock(mutex_);
        return shutDown_;
    }

private:
    ProcessSettings settings_;
    DelegatingProcess process_;
    std::mutex mutex_;
    std::map<Guid, ComPtr<IUnknown>> values_;  // guarded by mutex_
    bool shutDown_ = false;                    // guarded by mutex_
};

// The calling thread's bindings, the current one last.
struct Binding {
    const Process* process;
    ComPtr<IProcessData> data;
};
// Works as a stack. After init of process A and then of B the thread is in B's data; B.term()
// brings A's back, while A.term() before it throws.
thread_local std::vector<Binding> t_bindings;

std::atomic<std::uint64_t> trimmedWorkingSets{0};

}  // namespace

// The one place that writes a setting: the setters name the field by member pointer, and the lock
// is taken here.
template <class Field, class Value>
void ProcessSettings::set(Field Values::*field, const Value& value) {
    std::lock_guard lock(mutex_);
    values_.*field = value;
}

void ProcessSettings::setInitializationValue(std::uint32_t value) { set(&Values::initializationValue, value); }
void ProcessSettings::setLocale(const Locale& locale) { set(&Values::locale, locale); }
void ProcessSettings::setFirstDayOfWeek(std::int32_t day) { set(&Values::firstDayOfWeek, day); }
void ProcessSettings::setNumericFormat(const NumericFormat& format) { set(&Values::numericFormat, format); }
void ProcessSettings::setDateFormat(const DateFormat& format) { set(&Values::dateFormat, format); }
void ProcessSettings::setBoolFormat(const BoolFormat& format) { set(&Values::boolFormat, format); }
void ProcessSettings::setCompatibilityMode(std::int32_t mode) { set(&Values::compatibilityMode, mode); }

// Returns a copy made under the lock, so the caller holds one consistent set of settings while
// other threads go on changing them.
ProcessSettings::Values ProcessSettings::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// The pointer is borrowed from the thread's top binding; it is null on a thread without bindings.
IProcessData* current_process_data() { return t_bindings.empty() ? nullptr : t_bindings.back().data.get(); }

Process::Process(std::uint32_t threadPoolType, const RODE_Module* module)
    : threadPoolType_(threadPoolType), module_(module) {}

Process::~Process() {
    // Takes off the binding of the destroying thread if this process is its current one; the list
    // is thread-local, so other threads' bindings cannot be reached from here.
    if (!t_bindings.empty() && t_bindings.back().process == this) t_bindings.pop_back();
}

// The new data delegates to whatever current_process() gives now, before init makes the new data
// current.
void Process::initialize() { init(makeObject<ProcessData, IProcessData>(current_process()).get()); }

void Process::init(IProcessData* data) {
    if (!data) throw IllegalArgumentException("coreqx", __LINE__, __FILE__, "data != nullptr");
    {
        std::lock_guard lock(mutex_);
        // The first data stays the process's own. A later init with other data still binds the
        // calling thread to that data, but data() goes on returning the first.
        if (!data_) data_ = ComPtr<IProcessData>(data);
    }
    t_bindings.push_back({this, ComPtr<IProcessData>(data)});
}

void Process::term() {
    // Bindings end in the reverse order of init, on the thread that made them; anything else
    // throws and leaves the list unchanged.
    if (t_bindings.empty() || t_bindings.back().process != this)
        throw IllegalStateException("coreqx", __LINE__, __FILE__, "the thread's current binding is this process's");
    t_bindings.pop_back();
}

void Process::shutdown() {
    // data() copies the pointer under the lock, so the data's shutdown runs with the process's
    // mutex_ free.
    if (const ComPtr<IProcessData> current = data()) current->shutdown();
}

ComPtr<IProcessData> Process::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

void trimWorkingSet() {
    ::malloc_trim(0);
    // Counts calls, whether or not malloc_trim gave memory back to the system.
    ++trimmedWorkingSets;
}

std::uint64_t trimmed_working_set_count() { return trimmedWorkingSets.load(); }

}  // namespace core
