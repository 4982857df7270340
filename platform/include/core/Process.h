// Platform processes that threads work in: the data of a process, which a
// thread is bound to while it works in the process, what a process keeps of
// its own, and the trimming of the working set.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Component.h"
#include "core/Locale.h"

namespace core {

// What a process keeps of its own beside the services it finds: the value it
// was given right after its initialisation, the regional settings it formats
// values with and its compatibility mode. Any thread of the process may set
// and read them.
class ProcessSettings {
public:
    struct Values {
        std::uint32_t initializationValue = 0;
        Locale locale;
        std::int32_t firstDayOfWeek = 0;  // 1 Monday ... 7 Sunday; 0 when none was set
        std::optional<NumericFormat> numericFormat;
        std::optional<DateFormat> dateFormat;
        std::optional<BoolFormat> boolFormat;
        std::optional<std::int32_t> compatibilityMode;
    };

    void setInitializationValue(std::uint32_t value);
    void setLocale(const Locale& locale);
    void setFirstDayOfWeek(std::int32_t day);
    void setNumericFormat(const NumericFormat& format);
    void setDateFormat(const DateFormat& format);
    void setBoolFormat(const BoolFormat& format);
    void setCompatibilityMode(std::int32_t mode);
    Values values() const;

private:
    template <class Field, class Value>
    void set(Field Values::*field, const Value& value);

    mutable std::mutex mutex_;
    Values values_;
};

// The data of a platform process. A thread bound to it (Process::init) sees
// its process as the current one (current_process): that process makes
// objects, finds services and loads components through the process that was
// current where the data was made, and keeps its own settings and values.
struct IProcessData : IUnknown {
    static constexpr Guid iid = guid("8F6009CF-7638-425E-A739-F3DBA8429A9A");
    virtual RODE_Process* process() = 0;
    virtual ProcessSettings& settings() = 0;
    // An object a service keeps for the process under a key; null when none.
    virtual ComPtr<IUnknown> getValue(const Guid& key) = 0;
    // Null drops the object of the key.
    virtual void setValue(const Guid& key, IUnknown* value) = 0;
    // Drops every value; the process still finds what it delegates.
    virtual void shutdown() = 0;
    virtual bool isShutDown() = 0;
};

// The process data the calling thread is bound to; null when it works in
// the process that set_current_process made current.
IProcessData* current_process_data();

// A process on a process thread of a thread pool, for a module. It binds
// threads to its data for as long as they work in it; a thread may be bound
// to several processes in turn, the last binding being current. Bindings
// are per thread: several threads may be bound to one process at once.
class Process {
public:
    Process(std::uint32_t threadPoolType, const RODE_Module* module);
    // Ends the calling thread's binding when it is this process's and current.
    virtual ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Makes fresh process data in the calling thread's current process and
    // binds the thread to it.
    void initialize();
    // Binds the calling thread to the data (the binding holds a reference to
    // it); the process keeps the data from the first binding on.
    void init(IProcessData* data);
    // Ends the calling thread's current binding, which must be this
    // process's: the thread works in what it worked in before.
    void term();
    // Ends what the process's data keeps (IProcessData::shutdown).
    void shutdown();
    ComPtr<IProcessData> data() const;
    std::uint32_t threadPoolType() const { return threadPoolType_; }
    const RODE_Module* module() const { return module_; }

private:
    const std::uint32_t threadPoolType_;
    const RODE_Module* const module_;
    mutable std::mutex mutex_;
    ComPtr<IProcessData> data_;  // guarded by mutex_
};

// Gives memory the process no longer uses back to the system.
void trimWorkingSet();
// How many times trimWorkingSet ran in this process.
std::uint64_t trimmed_working_set_count();

}  // namespace core
