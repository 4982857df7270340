// The host process: class registry, services by interface id, component loading.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "components/FileInfoBaseServices.h"
#include "core/Component.h"
#include "host/Application.h"
#include "host/ApplicationConfiguration.h"
#include "host/Login.h"
#include "host/SeancePool.h"
#include "host/Services.h"
#include "host/StorageDurability.h"

namespace {

using core::ComPtr;
using core::Guid;

// This interface's iid also goes into the service record below, so queryService<ICounter>()
// reaches the Counter class by it.
struct ICounter : core::IUnknown {
    static constexpr Guid iid = core::guid("0D1E6B3A-8C47-4F2E-9A15-2B7C3D4E5F60");
    virtual int next() = 0;
};

constexpr Guid kCounterClsid = core::guid("A6F1E2D3-4C5B-4A69-8E7F-102132435465");
constexpr Guid kUncountedClsid = core::guid("B7F1E2D3-4C5B-4A69-8E7F-102132435466");
constexpr Guid kServiceClsid = core::guid("C8F1E2D3-4C5B-4A69-8E7F-102132435467");

// SetUp sets instancesMade back to zero but leaves instancesAlive alone, so tests compare the
// latter with a value they took at their start. Both are atomic because the concurrent lookup test
// may construct objects on several threads.
std::atomic<int> instancesMade{0};
std::atomic<int> instancesAlive{0};

// A counted test object; kind 1 objects answer IDestroyable and ignore counts.
class Counter final : public ICounter, public core::IDestroyable {
public:
    // A new object starts with refs_ at zero, so its creator must take a reference before a
    // balanced addRef and release could delete it.
    explicit Counter(bool counted) : counted_(counted) {
        ++instancesMade;
        ++instancesAlive;
    }
    // Success hands out a pointer with one reference added for the caller; an unknown id clears
    // *out and answers kNoInterface. A counted object denies IDestroyable, since destroy() would
    // delete it while others still hold references.
    core::Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        // The casts matter: the class has two bases, and a void* must carry the address of exactly
        // the base that the caller will cast it back to.
        if (iid == core::IUnknown::iid || iid == ICounter::iid) {
            *out = static_cast<ICounter*>(this);
        } else if (iid == core::IDestroyable::iid && !counted_) {
            *out = static_cast<core::IDestroyable*>(this);
        } else {
            *out = nullptr;
            return core::kNoInterface;
        }
        addRef();
        return core::kOk;
    }
    // An uncounted object reports a constant 1, so stray addRef and release calls neither keep it
    // alive nor end it.
    std::uint32_t addRef() override { return counted_ ? ++refs_ : 1; }
    std::uint32_t release() override {
        if (!counted_) return 1;
        // The new count is kept in a local because refs_ no longer exists once the object has
        // deleted itself.
        const std::uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    void destroy() override { delete this; }
    int next() override { return ++value_; }

private:
    // Being private, the destructor can't be reached by a plain delete or a stack object outside
    // the class; an instance ends through release() or destroy().
    ~Counter() { --instancesAlive; }
    bool counted_;
    std::atomic<std::uint32_t> refs_{0};
    int value_ = 0;
};

// Creator in the shape a class record expects. It checks out first, then clears it, so a refused
// aggregation also leaves the caller with null.
template <bool Counted>
core::Result createCounter(core::IUnknown* outer, const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    if (outer) return core::kNoAggregation;
    auto* c = new Counter(Counted);
    // This temporary reference keeps a counted object alive during the query. On success the count
    // goes 0, 1, 2 and back to 1, the caller's own; on failure it goes 0, 1, 0 and the release
    // deletes the object.
    c->addRef();
    const core::Result r = c->queryInterface(iid, out);
    // An uncounted object ignores release(), so after a failed query it has to be destroyed
    // explicitly or it would leak.
    if (Counted) c->release();
    else if (core::failed(r)) c->destroy();
    return r;
}

// The record stores the addresses of clsid and serviceIid, not copies, so both must outlive it.
// The callers here pass namespace constants or static members; a temporary Guid would leave a
// dangling pointer.
core::RODE_ClassRecord record(const Guid& clsid, core::InstanceCreator creator, std::uint32_t kind,
                              const Guid* serviceIid) {
    return core::RODE_ClassRecord{&clsid, nullptr, core::createClassFactory, creator, nullptr, 0,      nullptr,
                                  nullptr, nullptr, kind,                     nullptr, serviceIid, "test", nullptr};
}

class HostProcessTest : public ::testing::Test {
protected:
    // Registration happens anew for every test, after the count of made instances is cleared, so a
    // test can tell whether registering alone created anything.
    void SetUp() override {
        instancesMade = 0;
        process.registerClass(&process, counted);
        process.registerClass(&process, uncounted);
        process.registerClass(&process, service);
    }

    // The records stand before process in the class. Members are destroyed in reverse order, so
    // the process ends while the records it was given still exist.
    core::RODE_ClassRecord counted = record(kCounterClsid, createCounter<true>, core::kClassKindCounted, nullptr);
    core::RODE_ClassRecord uncounted =
        record(kUncountedClsid, createCounter<false>, core::kClassKindUncounted, nullptr);
    // Same creator as the counted class; the kind and the interface id are what make it a service
    // that lookup can find.
    core::RODE_ClassRecord service = record(kServiceClsid, createCounter<true>, core::kClassKindService, &ICounter::iid);
    host::HostProcess process;
};

TEST_F(HostProcessTest, CreatesCountedObjectsByClassIdEachTimeAnew) {
    ComPtr<ICounter> a = process.createObject<ICounter>(kCounterClsid);
    ComPtr<ICounter> b = process.createObject<ICounter>(kCounterClsid);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    // Separate values prove separate objects: a has reached 2 when b still begins at 1.
    EXPECT_EQ(a->next(), 1);
    EXPECT_EQ(a->next(), 2);
    EXPECT_EQ(b->next(), 1);
}

TEST_F(HostProcessTest, CreatesUncountedObjectsThatTheHolderDestroys) {
    // A snapshot, because instancesAlive carries over from one test to the next.
    const int alive = instancesAlive;
    void* out = nullptr;
    ASSERT_EQ(process.createObject(kUncountedClsid, nullptr, core::IDestroyable::iid, &out), core::kOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(instancesAlive, alive + 1);
    // The object was asked for as IDestroyable, so this cast restores the very pointer that
    // queryInterface stored. The holder must call destroy(), as release() would do nothing.
    static_cast<core::IDestroyable*>(out)->destroy();
    EXPECT_EQ(instancesAlive, alive);
}

TEST_F(HostProcessTest, AnswersFailuresOfCreation) {
    // A non-null start value makes the later null check meaningful: it proves the failing call
    // itself cleared the pointer.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(process.createObject(core::guid("00000000-0000-0000-0000-00000000ABCD"), nullptr, ICounter::iid, &out),
              core::kClassNotRegistered);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(process.createObject(kCounterClsid, nullptr, ICounter::iid, nullptr), core::kPointer);

    out = reinterpret_cast<void*>(0x1);
    // The class exists, but its object doesn't answer IStreamService, so the result of the
    // object's queryInterface has to come through createObject unchanged.
    EXPECT_EQ(process.createObject(kCounterClsid, nullptr, host::IStreamService::iid, &out), core::kNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(HostProcessTest, RevokedClassIsNoLongerCreatable) {
    EXPECT_TRUE(process.isRegistered(kCounterClsid));
    // Revocation is given the same record object that was registered.
    process.revokeClass(&process, counted);
    EXPECT_FALSE(process.isRegistered(kCounterClsid));
    EXPECT_FALSE(process.createObject<ICounter>(kCounterClsid));
}

TEST_F(HostProcessTest, ServiceRecordIsMadeOnceOnFirstLookup) {
    // Three classes are registered by now, the service among them, yet none has been instantiated.
    EXPECT_EQ(instancesMade, 0);
    ICounter* first = process.queryService<ICounter>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->next(), 1);
    EXPECT_EQ(process.queryService<ICounter>(), first);
    // The value goes on from 1 to 2, so the second lookup did not replace or restart the service.
    EXPECT_EQ(first->next(), 2);
    EXPECT_EQ(instancesMade, 1);
}

TEST_F(HostProcessTest, ConcurrentFirstLookupsShareOneService) {
    std::vector<std::thread> threads;
    std::vector<ICounter*> seen(8, nullptr);
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes its own element of a vector that is not resized, so the writes need no lock; the
    // joins come before the reading.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = process.queryService<ICounter>(); });
    for (auto& t : threads) t.join();
    // Counting constructions, not just comparing pointers, also rules out a thread that built a
    // second object and then threw it away.
    EXPECT_EQ(instancesMade, 1);
    for (ICounter* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST_F(HostProcessTest, ServiceLivesUntilTheProcessEnds) {
    const int alive = instancesAlive;
    {
        // The inner scope ends this process before the last check, which shows that its destructor
        // lets the service go.
        host::HostProcess other;
        other.registerClass(&other, service);
        ASSERT_NE(other.queryService<ICounter>(), nullptr);
        // Revoking hides the service from later lookups but doesn't destroy it, so pointers handed
        // out earlier stay valid until the process ends.
        other.revokeClass(&other, service);
        EXPECT_EQ(other.queryService<ICounter>(), nullptr);
        EXPECT_EQ(instancesAlive, alive + 1);  // still held after the revocation
    }
    EXPECT_EQ(instancesAlive, alive);
}

TEST_F(HostProcessTest, RegisteredServiceIsFoundByInterfaceId) {
    ComPtr<ICounter> own = process.createObject<ICounter>(kCounterClsid);
    // Counter's queryInterface doesn't know this id, so the registry must go by the id given at
    // registration and not ask the object for it.
    const Guid iid = core::guid("11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(process.queryService(iid), nullptr);
    process.registerService(iid, own.get());
    EXPECT_EQ(process.queryService(iid), static_cast<core::IUnknown*>(own.get()));
}

// A thread remembers the services it found; a change of the registry is seen
// at once by the next lookup of every thread, and one process's services are
// never answered by another.
TEST_F(HostProcessTest, ALookupSeesAChangeOfTheRegistryAtOnce) {
    ComPtr<ICounter> first = process.createObject<ICounter>(kCounterClsid);
    ComPtr<ICounter> second = process.createObject<ICounter>(kCounterClsid);
    const Guid iid = core::guid("21111111-2222-4333-8444-555555555555");
    process.registerService(iid, first.get());
    EXPECT_EQ(process.queryService(iid), static_cast<core::IUnknown*>(first.get()));
    // Asked twice so that the second answer may come from what this thread remembered.
    EXPECT_EQ(process.queryService(iid), static_cast<core::IUnknown*>(first.get()));
    // A new thread has nothing remembered yet and must find the service in the registry itself.
    std::thread([&] { EXPECT_EQ(process.queryService(iid), static_cast<core::IUnknown*>(first.get())); }).join();

    // This thread has just found the first object under the same id, so a stale memory would show
    // up in the next lookup.
    process.registerService(iid, second.get());
    EXPECT_EQ(process.queryService(iid), static_cast<core::IUnknown*>(second.get())) << "the replacement";
    std::thread([&] { EXPECT_EQ(process.queryService(iid), static_cast<core::IUnknown*>(second.get())); }).join();

    ICounter* made = process.queryService<ICounter>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(process.queryService<ICounter>(), made);
    // The same check for a service made from a class record: it was found twice on this thread
    // before its class is withdrawn.
    process.revokeClass(&process, service);
    EXPECT_EQ(process.queryService<ICounter>(), nullptr) << "revoked";

    host::HostProcess other;
    // The thread found this id in the first process a moment ago; what it remembers must therefore
    // be tied to the process asked.
    EXPECT_EQ(other.queryService(iid), nullptr) << "another process has its own services";
    other.registerService(iid, first.get());
    EXPECT_EQ(other.queryService(iid), static_cast<core::IUnknown*>(first.get()));
    // Registering the id in the other process must leave this one's replacement in place.
    EXPECT_EQ(process.queryService(iid), static_cast<core::IUnknown*>(second.get()));
}

TEST(HostProcessPlatform, PublishesThePlatformServices) {
    host::HostProcess process;
    process.registerPlatformServices();
    EXPECT_NE(process.queryService<host::IPontrelMessageService>(), nullptr);
    EXPECT_NE(process.queryService<host::ICompressionNegotiator>(), nullptr);
    EXPECT_NE(process.queryService<host::IProcessContextService>(), nullptr);
    EXPECT_NE(process.queryService<host::IRuntimeEnvironment>(), nullptr);
    EXPECT_NE(process.queryService<host::IStreamService>(), nullptr);
    // The message service is reachable both ways, by interface lookup and by class id.
    EXPECT_TRUE(process.createObject<host::IPontrelMessageService>(host::IPontrelMessageService::clsid));
    // Each use of the hash calculator gets its own object.
    auto a = process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
    auto b = process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
}

// The platform's own components, listed by the tests' main as zorvhost lists them.
TEST(HostProcessPlatform, AttachesTheBuiltInComponentsOfThePlatform) {
    host::HostProcess process;
    // The platform services come first, because built-in components are attached along with them
    // and can't be loaded by name before.
    process.registerPlatformServices();
    EXPECT_TRUE(process.loadComponent("BackendComponent")) << process.lastLoadError();
    EXPECT_TRUE(process.loadComponent("JsonComponent")) << process.lastLoadError();
    EXPECT_NE(process.queryService<host::ISeancePool>(), nullptr);
    EXPECT_NE(process.queryService<host::IStorageDurability>(), nullptr);
    EXPECT_NE(process.queryService<host::IApplicationConfigurations>(), nullptr);
    EXPECT_NE(process.queryService<backend::IFileInfoBaseService>(), nullptr);
    EXPECT_TRUE(process.createObject<json::IJsonWriter>(json::IJsonWriter::clsid));
    EXPECT_TRUE(process.createObject<host::IDataObjectFactory>(host::IDataObjectFactory::clsid));
}

// A component built into the test: it registers one class and notes each
// call of its entry; with `failing` its attach fails.
constexpr Guid kBuiltInClsid = core::guid("4C0F9A27-71D3-4B8E-A5E2-93D6B18C0F45");
// The entry is a plain function without an object to keep state in, so its counts and its failure
// switch live at namespace scope.
std::atomic<int> builtInAttaches{0};
std::atomic<int> builtInDetaches{0};
std::atomic<bool> builtInFailing{false};
// One long-lived record serves both calls of the entry: detaching must name the record that
// attaching registered, and processes come and go in between.
core::RODE_ClassRecord builtInRecord =
    record(kBuiltInClsid, createCounter<true>, core::kClassKindCounted, nullptr);

// Operation 0 attaches and 1 detaches; other values do nothing.
void builtInMain(core::RODE_Process* process, core::RODE_ClassRegistrar* registrar, int operation) {
    if (operation == 0) {
        ++builtInAttaches;
        registrar->registerClass(process, builtInRecord);
        // The throw comes after the registration on purpose of the test: a failed attach then
        // leaves a class behind that the process has to withdraw.
        if (builtInFailing) throw std::runtime_error("the test component refuses");
    } else if (operation == 1) {
        ++builtInDetaches;
        registrar->revokeClass(process, builtInRecord);
    }
}

class HostProcessBuiltInTest : public ::testing::Test {
protected:
    static constexpr const char* kName = "hostprocesstest";
    void SetUp() override {
        // The module must be listed before a process registers its platform services, since that
        // is when listed components attach.
        core::add_built_in_module(kName, &builtInMain);
        builtInAttaches = 0;
        builtInDetaches = 0;
    }
    // The switch is shared by the whole test program, and the module stays listed, so a flag left
    // set would make later processes fail to attach it.
    void TearDown() override { builtInFailing = false; }
};

TEST_F(HostProcessBuiltInTest, AListedComponentAttachesWithThePlatformOnceAndLoadsByName) {
    {
        // With a directory that doesn't exist no library file can be found, so a successful load
        // must come from the built-in list.
        host::HostProcess process("/nonexistent/zorv");
        EXPECT_FALSE(process.loadComponent(kName)) << "not before the platform's services";
        EXPECT_EQ(builtInAttaches, 0);
        process.registerPlatformServices();
        // The repeated call checks that attaching is done once per process, not once per call.
        process.registerPlatformServices();
        EXPECT_EQ(builtInAttaches, 1);
        EXPECT_TRUE(process.loadComponent(kName)) << process.lastLoadError();
        EXPECT_EQ(builtInAttaches, 1) << "loading it by name does not attach it again";
        EXPECT_TRUE(process.createObject<ICounter>(kBuiltInClsid));
        EXPECT_EQ(builtInDetaches, 0);
    }
    EXPECT_EQ(builtInDetaches, 1) << "the process's end detaches it";
}

TEST_F(HostProcessBuiltInTest, AComponentWhoseEntryFailsIsLeftOutWithTheReason) {
    // Set before the platform services are registered, because the entry reads it during that
    // call.
    builtInFailing = true;
    host::HostProcess process("/nonexistent/zorv");
    process.registerPlatformServices();
    // The reason combines the host's own wording with the text of the exception the entry threw.
    EXPECT_NE(process.lastLoadError().find("failed to attach: the test component refuses"), std::string::npos)
        << process.lastLoadError();
    EXPECT_EQ(builtInDetaches, 1) << "what it registered is withdrawn";
    EXPECT_FALSE(process.isRegistered(kBuiltInClsid));
    EXPECT_TRUE(process.queryService<host::IStreamService>()) << "the other services stand";
}

TEST(HostProcessLoading, MissingLibraryFailsWithItsPath) {
    host::HostProcess process("/nonexistent/zorv");
    EXPECT_FALSE(process.loadComponent("nosuchmodule"));
    EXPECT_NE(process.lastLoadError().find("not found"), std::string::npos) << process.lastLoadError();
    // The file name is built from the component's name: "nosuchmodule" becomes libnosuchmodule.so
    // inside the directory given to the constructor.
    EXPECT_NE(process.lastLoadError().find("/nonexistent/zorv/libnosuchmodule.so"), std::string::npos);
}

TEST(HostProcessLoading, LibraryWithoutEntryFails) {
    // The platform library lies beside the host's and has no component entry.
    host::HostProcess process;
    EXPECT_FALSE(process.loadComponent("coreqx"));
    // The message must name the entry symbol that was looked for, which tells this failure from a
    // library that wasn't found.
    EXPECT_NE(process.lastLoadError().find(core::kRODE_MainSymbol), std::string::npos) << process.lastLoadError();
}

}  // namespace
