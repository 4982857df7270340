// The services and objects an infobase opened in-process gives its
// connections to. The demo platform keeps nothing for them: each call is
// recorded with the process's call log, and so is the end of each object
// made for a connection.
#include "LocalInfoBaseServices.h"

#include <string>

#include "PlatformServices.h"
#include "coreqx/ClassRecords.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// The leading space lets the result follow a call's name directly: a null connection given to
// "connectionEntries" is recorded as "connectionEntries connection cleared".
std::string setOrCleared(const void* object) { return object ? " set" : " cleared"; }

// An object made for a connection, named in what it records; it records
// with the log of the process it was made in.
template <class... Is>
class RecordedObject : public core::Counted<Is...> {
public:
    // The log is looked up once, here, and held for the object's whole life. The last release may
    // come when another process, or none, is current, and the end must still reach the log that
    // has the object's earlier calls. With no current process at construction, log_ stays null and
    // the object records nothing.
    explicit RecordedObject(std::string name) : name_(std::move(name)) {
        if (core::RODE_Process* process = core::current_process())
            log_ = ComPtr<IPlatformCallReports>(process->queryService<IPlatformCallReports>());
    }
    // Runs when the last reference goes; name_ and log_ are still alive in a destructor's body, so
    // recording here is valid.
    ~RecordedObject() override { record("released"); }

protected:
    void record(const std::string& call) {
        if (log_) log_->record(name_ + " " + call);
    }

private:
    std::string name_;
    ComPtr<IPlatformCallReports> log_;
};

class ConnectionObject final : public RecordedObject<IConnectionObject, IConnectionEntryFirst, IConnectionEntrySecond> {
public:
    using RecordedObject::RecordedObject;
    void setConnection(IInfoBaseContext* connection) override { record("connection" + setOrCleared(connection)); }
};

// The name is a template argument because a class record takes a plain function, which can carry
// no state: each name makes its own function.
template <const char* name>
core::Result createConnectionObject(core::IUnknown* outer, const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    // Comes after *out is cleared, so a refused aggregation also leaves the caller a null pointer.
    if (outer) return core::kNoAggregation;
    // This local reference ends on return. If the object lacks the interface asked for, it was the
    // only one, so the object is destroyed and "released" is recorded even though the caller got
    // nothing.
    const ComPtr<IConnectionObject> object = core::makeObject<ConnectionObject, IConnectionObject>(name);
    return object->queryInterface(iid, out);
}

// Named arrays, since a string literal cannot be a template argument.
constexpr char kConnectionEntries[] = "connectionEntries";
constexpr char kFirstConnectionObject[] = "firstConnectionObject";
constexpr char kSecondConnectionObject[] = "secondConnectionObject";

// Not const, because registerClass is given each record by non-const reference; the same array
// serves every process that is set up.
core::RODE_ClassRecord records[] = {
    core::classRecord(kConnectionEntriesClsid, createConnectionObject<kConnectionEntries>, core::kClassKindCounted,
                      nullptr, kPlatformModuleName),
    core::classRecord(kFirstConnectionObjectClsid, createConnectionObject<kFirstConnectionObject>,
                      core::kClassKindCounted, nullptr, kPlatformModuleName),
    core::classRecord(kSecondConnectionObjectClsid, createConnectionObject<kSecondConnectionObject>,
                      core::kClassKindCounted, nullptr, kPlatformModuleName),
};

// Keeps no reference to the objects it is given: only whether the pointer is null reaches the log.
class ConnectionObjectRegistry final : public core::Counted<IConnectionObjectRegistry> {
public:
    explicit ConnectionObjectRegistry(std::string name) : name_(std::move(name)) {}
    void registerObject(IConnectionObject* object) override {
        recordPlatformCall(core::current_process(), name_ + " object" + (object ? " registered" : " missing"));
    }

private:
    std::string name_;
};

// Has no fields, so one instance can stand behind all four service ids.
class LocalInfoBaseServices final
    : public core::Counted<IProcessStartService, IPerConnectionService, ICurrentConnectionService,
                           IConnectionStateService> {
public:
    void processStarted() override { record("processStarted"); }
    // Only the flag is used: 3 records "perConnectionObject made 3", and the object itself later
    // records "perConnectionObject released".
    ComPtr<core::IUnknown> createConnectionObject(IConfigurationObject*, IMetadataService*, std::uint32_t flag) override {
        record("perConnectionObject made " + std::to_string(flag));
        return core::makeObject<RecordedObject<core::IUnknown>, core::IUnknown>("perConnectionObject");
    }
    void setCurrentConnection(IInfoBaseContext* connection) override {
        record("currentConnection" + setOrCleared(connection));
    }
    void connectionOpened() override { record("connectionOpened"); }
    void clearThreadState(core::IUnknown* state) override { record("connectionState" + setOrCleared(state)); }

private:
    // Looks up the current process at each call, unlike RecordedObject, which stays with the log
    // found at its construction.
    static void record(const std::string& call) { recordPlatformCall(core::current_process(), call); }
};

}  // namespace

void registerLocalInfoBaseServices(HostProcess& process) {
    process.registerService(ITempFileHostService::iid, createTempFileHostService().get());
    const ComPtr<LocalInfoBaseServices> services = core::makeObject<LocalInfoBaseServices, LocalInfoBaseServices>();
    // The class has four interface bases at different addresses, so each cast passes the base that
    // belongs to the id beside it.
    process.registerService(IProcessStartService::iid, static_cast<IProcessStartService*>(services.get()));
    process.registerService(IPerConnectionService::iid, static_cast<IPerConnectionService*>(services.get()));
    process.registerService(ICurrentConnectionService::iid, static_cast<ICurrentConnectionService*>(services.get()));
    process.registerService(IConnectionStateService::iid, static_cast<IConnectionStateService*>(services.get()));
    // Two instances of one class under two ids; the name given to each tells their records apart
    // in the log.
    process.registerService(kFirstConnectionObjectRegistryId,
                            core::makeObject<ConnectionObjectRegistry, IConnectionObjectRegistry>(
                                "firstConnectionObjectRegistry")
                                .get());
    process.registerService(kSecondConnectionObjectRegistryId,
                            core::makeObject<ConnectionObjectRegistry, IConnectionObjectRegistry>(
                                "secondConnectionObjectRegistry")
                                .get());
    for (core::RODE_ClassRecord& record : records) process.registerClass(&process, record);
}

}  // namespace host
