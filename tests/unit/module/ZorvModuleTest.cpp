// The module entry, the class records and the component glue of the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TestObjects.h"
#include "module/ComponentGlue.h"
#include "module/ZorvModule.h"
#include "tova/tova.h"

using namespace zorvcore;
using core::Guid;

namespace {

struct ITestServer : core::IUnknown {
    static constexpr Guid iid = core::guid("0D1B2C3A-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    virtual const char* className() = 0;
};

// Two ids that differ in their last digit name this one interface. A query for either must be
// answered with the same pointer.
struct ITestOther : core::IUnknown {
    static constexpr Guid iid = core::guid("0D1B2C3A-4E5F-4A6B-8C7D-9E0F1A2B3C4E");
    static constexpr Guid iid2 = core::guid("0D1B2C3A-4E5F-4A6B-8C7D-9E0F1A2B3C4F");
};

// Constructors raise this count and destructors lower it. Tests compare it with a value they read
// beforehand and not with zero, so an object left over from elsewhere does not disturb them.
int g_liveObjects = 0;

// A server of kind 1: no reference counting, ended through IDestroyable.
class TestHelpServer : public UncountedObject<ITestServer> {
public:
    TestHelpServer() { ++g_liveObjects; }
    ~TestHelpServer() override { --g_liveObjects; }
    const char* className() override { return "TestHelpServer"; }
};

// A counted class of kind 0 that may be aggregated, with an init step.
class TestConnection : public CountedObject<ITestServer, ITestOther> {
public:
    // The creator constructs the object and runs init() in one call, so a test has no instance to
    // configure in between. The result is therefore static, and whoever changes it must put kOk
    // back or later creations will fail too.
    static inline core::Result nextInitResult = core::kOk;
    TestConnection() { ++g_liveObjects; }
    ~TestConnection() override { --g_liveObjects; }
    // Called by createAggregatable after construction. A failing result becomes the creator's own
    // result, and the new object is destroyed.
    core::Result init() { return nextInitResult; }
    const char* className() override { return "TestConnection"; }
};

// The class records below store the addresses of these ids, which is why they are objects at
// namespace scope that last as long as the program.
constexpr Guid kHelpClsid = core::guid("7A0A0A0A-0000-4000-8000-00000000C0DA");
constexpr Guid kMetadataClsid = core::guid("7A0A0A0A-0000-4000-8000-00000000C0DB");
constexpr Guid kConnectionClsid = core::guid("7A0A0A0A-0000-4000-8000-00000000C0DE");
constexpr Guid kServiceClsid = core::guid("7A0A0A0A-0000-4000-8000-00000000C0DF");

}  // namespace

// The two help class ids share one creator, as the library's own records do.
ZORV_CLASS_RECORD(testHelp, &kHelpClsid, &createNotAggregatable<TestHelpServer>, core::kClassKindUncounted)
ZORV_CLASS_RECORD(testMetadata, &kMetadataClsid, &createNotAggregatable<TestHelpServer>, core::kClassKindUncounted)
ZORV_CLASS_RECORD(testConnection, &kConnectionClsid, &createAggregatable<TestConnection>, core::kClassKindCounted)
ZORV_CLASS_RECORD(testService, &kServiceClsid, &createNotAggregatable<TestHelpServer>, core::kClassKindService,
                  &ITestServer::iid)

namespace {

// Stands in for a real registrar by noting the records in the order of the calls. It creates no
// factories and leaves the records untouched, so registering with it has no effect on later tests.
class RecordingRegistrar : public core::RODE_ClassRegistrar {
public:
    void registerClass(core::RODE_Process* process, core::RODE_ClassRecord& record) override {
        registered.push_back(&record);
        lastProcess = process;
    }
    void revokeClass(core::RODE_Process*, core::RODE_ClassRecord& record) override { revoked.push_back(&record); }
    std::vector<core::RODE_ClassRecord*> registered, revoked;
    core::RODE_Process* lastProcess = nullptr;
};

// Ids are compared by value, not by address. The result is null when no record matches, so callers
// check it before use.
core::RODE_ClassRecord* findRecord(const std::vector<core::RODE_ClassRecord*>& records, const Guid& clsid) {
    auto it = std::find_if(records.begin(), records.end(), [&](auto* r) { return *r->clsid == clsid; });
    return it == records.end() ? nullptr : *it;
}

// Creates through the record's class factory, as a registrar does.
core::Result createThroughRecord(core::RODE_ClassRecord& record, core::IUnknown* outer, const Guid& iid, void** out) {
    // The factory is needed for a single creation and is released on return. The object it made
    // stays with the caller through out.
    core::ComPtr<core::IClassFactory> factory;
    core::Result r = record.getClassObject(record.createInstance, core::IClassFactory::iid, factory.putVoid());
    if (core::failed(r)) return r;
    return factory->createInstance(outer, iid, out);
}

}  // namespace

TEST(ModuleEntry, AttachOpensTheModuleAndItsBundle) {
    EXPECT_TRUE(isModuleAttached());
    EXPECT_STREQ(module().name, "zorvbase");
    EXPECT_STREQ(module().version, "8.3.19.1229");
    ASSERT_NE(module().bundle, nullptr);
    // The module's pointer and the accessor must lead to one and the same bundle.
    EXPECT_EQ(module().bundle, &moduleBundle());
    // Loading a known string shows that the bundle's resources can really be read, beyond the
    // pointer being set.
    EXPECT_FALSE(core::load_wstring(moduleBundle(), "IDS_INTERNAL_ERROR").empty());
}

TEST(ModuleEntry, OperationZeroRegistersEveryRecordOneRevokesOthersDoNothing) {
    zorvtest::TestProcess process;
    RecordingRegistrar registrar;

    // The unknown operations run first, while both lists are empty, so a call that wrongly
    // registered or revoked something would be visible.
    RODE_Main(&process, &registrar, 2);
    RODE_Main(&process, &registrar, -1);
    EXPECT_TRUE(registrar.registered.empty());
    EXPECT_TRUE(registrar.revoked.empty());

    RODE_Main(&process, &registrar, 0);
    EXPECT_EQ(registrar.lastProcess, &process);
    // The expected number is counted from the module's list and not written down, because the
    // library's own records are linked into the same list as the four defined here.
    std::size_t listed = 0;
    for (auto* r = module().head; r; r = r->next) ++listed;
    EXPECT_EQ(registrar.registered.size(), listed);
    for (const Guid& id : {kHelpClsid, kMetadataClsid, kConnectionClsid, kServiceClsid})
        EXPECT_NE(findRecord(registrar.registered, id), nullptr);
    EXPECT_TRUE(registrar.revoked.empty());

    RODE_Main(&process, &registrar, 1);
    // Comparing whole vectors demands the same records in the same order, so revoking walks the
    // list just as registering does.
    EXPECT_EQ(registrar.revoked, registrar.registered);
}

TEST(ModuleEntry, RecordsCarryTheSharedFieldsAndAreLinkedInReverseOrder) {
    std::vector<const Guid*> order;
    for (auto* r = module().head; r; r = r->next) {
        EXPECT_STREQ(r->moduleName, "zorvbase");
        EXPECT_EQ(r->updateRegistry, nullptr);
        EXPECT_EQ(r->getClassObject, &core::createClassFactory);
        // The cached factory and the cookie must be empty even if another test has already run
        // RODE_Main, since the recording registrar stores pointers only.
        EXPECT_EQ(r->cachedFactory, nullptr);
        EXPECT_EQ(r->registrationCookie, 0u);
        EXPECT_EQ(r->getObjectDescription(), nullptr);
        EXPECT_EQ(r->getCategoryMap(), nullptr);
        EXPECT_EQ(r->reserved(), nullptr);
        // The service id is present exactly when the kind is service. Both directions are tested
        // at once: a service without an id fails, and so does any other kind that has one.
        EXPECT_EQ(r->serviceIid != nullptr, r->kind == core::kClassKindService);
        order.push_back(r->clsid);
    }
    // The records of this unit were initialised help, metadata, connection, service.
    auto pos = [&](const Guid& id) { return std::find_if(order.begin(), order.end(), [&](auto* g) { return *g == id; }); };
    // Each record is linked in at the head, so the one initialised last comes first in the list.
    // Within one unit the initialisation follows the order of definition, which is why moving the
    // ZORV_CLASS_RECORD lines would break these three checks.
    EXPECT_LT(pos(kServiceClsid), pos(kConnectionClsid));
    EXPECT_LT(pos(kConnectionClsid), pos(kMetadataClsid));
    EXPECT_LT(pos(kMetadataClsid), pos(kHelpClsid));
}

TEST(ClassCreators, RefusedAggregationNullOutPointerAndMissingInterface) {
    zorvtest::TestObject<ITestOther> outer;
    // A non-null junk value, never dereferenced, makes it visible that the creator itself clears
    // the out pointer when it refuses.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(createNotAggregatable<TestHelpServer>(&outer, ITestServer::iid, &out), core::kNoAggregation);
    EXPECT_EQ(out, nullptr);
    // With nowhere to store the result the creator must report kPointer instead of writing through
    // null.
    EXPECT_EQ(createNotAggregatable<TestHelpServer>(nullptr, ITestServer::iid, nullptr), core::kPointer);
    EXPECT_EQ(createAggregatable<TestConnection>(nullptr, ITestServer::iid, nullptr), core::kPointer);

    // The missing interface is noticed only once the object exists, so the creator has to destroy
    // it again, by deletion for the uncounted class as well. The count shows whether it did.
    int before = g_liveObjects;
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(createNotAggregatable<TestHelpServer>(nullptr, ITestOther::iid, &out), core::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(createAggregatable<TestConnection>(nullptr, core::guid("11111111-2222-3333-4444-555555555555"), &out),
              core::kNoInterface);
    EXPECT_EQ(g_liveObjects, before) << "an object that does not answer the interface is destroyed";
}

TEST(ClassCreators, AllocationFailureAndFailedInitialisation) {
    void* out = nullptr;
    int before = g_liveObjects;
    // One failure is armed right before each call and used up by it. Left armed, it would hit some
    // unrelated allocation later on.
    tova::failNextAllocations(1);
    EXPECT_EQ(createNotAggregatable<TestHelpServer>(nullptr, ITestServer::iid, &out), core::kOutOfMemory);
    tova::failNextAllocations(1);
    EXPECT_EQ(createAggregatable<TestConnection>(nullptr, ITestServer::iid, &out), core::kOutOfMemory);
    EXPECT_EQ(out, nullptr);

    TestConnection::nextInitResult = core::kFail;
    EXPECT_EQ(createAggregatable<TestConnection>(nullptr, ITestServer::iid, &out), core::kFail);
    // Restored directly after the call. The check in between is an EXPECT, which does not leave
    // the function, so the reset is reached even when the check fails.
    TestConnection::nextInitResult = core::kOk;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_liveObjects, before);
}

TEST(ClassCreators, UncountedObjectsLiveUntilDestroyed) {
    core::ComPtr<ITestServer> server;
    ASSERT_EQ(createNotAggregatable<TestHelpServer>(nullptr, ITestServer::iid, server.putVoid()), core::kOk);
    int live = g_liveObjects;
    // The count stays at 1 however often release() is called, so five releases in a row do not
    // free the object.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(server->release(), 1u);
    EXPECT_EQ(server->addRef(), 1u);
    EXPECT_EQ(g_liveObjects, live);
    auto destroyable = server.as<core::IDestroyable>();
    ASSERT_TRUE(destroyable);
    // The smart pointer gives up the object before it is destroyed; otherwise its destructor would
    // call release() on freed memory. The next line detaches the second pointer for the same
    // reason.
    server.detach();
    destroyable.detach()->destroy();
    EXPECT_EQ(g_liveObjects, live - 1);
}

TEST(ClassCreators, CountedObjectsAnswerEveryIdOfTheirInterfaces) {
    core::ComPtr<ITestServer> server;
    ASSERT_EQ(createAggregatable<TestConnection>(nullptr, ITestServer::iid, server.putVoid()), core::kOk);
    int live = g_liveObjects;
    core::ComPtr<ITestOther> a, b;
    EXPECT_EQ(server->queryInterface(ITestOther::iid, a.putVoid()), core::kOk);
    EXPECT_EQ(server->queryInterface(ITestOther::iid2, b.putVoid()), core::kOk);
    EXPECT_EQ(a.get(), b.get());
    // The two IUnknown pointers are reached through different interfaces and must still be equal,
    // because comparing them is how COM-style code decides whether two references mean the same
    // object.
    core::ComPtr<core::IUnknown> unknown1 = server.as<core::IUnknown>(), unknown2 = a.as<core::IUnknown>();
    EXPECT_EQ(unknown1.get(), unknown2.get()) << "one identity for every interface";
    EXPECT_EQ(server->queryInterface(ITestServer::iid, nullptr), core::kPointer);
    // Five references are held by now: server, a, b, unknown1 and unknown2. Four are dropped here
    // and the object must survive until the fifth goes.
    server.reset();
    a.reset();
    b.reset();
    unknown1.reset();
    EXPECT_EQ(g_liveObjects, live);
    unknown2.reset();
    EXPECT_EQ(g_liveObjects, live - 1) << "the last release frees the object";
}

TEST(ClassCreators, AggregatedObjectDelegatesToItsOuter) {
    zorvtest::TestObject<ITestOther> outer;
    core::IUnknown* inner = nullptr;
    // The caller must ask for IUnknown when it passes an outer object. The inner identity is the
    // one pointer whose references are not forwarded, and without it the outer could not control
    // the inner's life.
    EXPECT_EQ(createAggregatable<TestConnection>(&outer, ITestServer::iid, reinterpret_cast<void**>(&inner)),
              core::kNoAggregation)
        << "an aggregated object hands out its identity only";
    ASSERT_EQ(createAggregatable<TestConnection>(&outer, core::IUnknown::iid, reinterpret_cast<void**>(&inner)),
              core::kOk);
    int live = g_liveObjects;

    ITestServer* server = nullptr;
    ASSERT_EQ(inner->queryInterface(ITestServer::iid, reinterpret_cast<void**>(&server)), core::kOk);
    EXPECT_STREQ(server->className(), "TestConnection");
    // Read after the query, so it already includes the reference the query took. With n as that
    // value, addRef gives n + 1 and the two releases below bring it down to n - 1, the level
    // before the query.
    int outerReferences = outer.references;
    server->addRef();
    EXPECT_EQ(outer.references, outerReferences + 1) << "references through an interface go to the outer object";
    server->release();
    server->release();  // the query's reference, also counted on the outer
    void* other = nullptr;
    // TestConnection implements ITestOther as well, yet the answer must be the outer object's
    // pointer. That proves the query was forwarded and not answered by the inner object.
    EXPECT_EQ(server->queryInterface(ITestOther::iid, &other), core::kOk);
    EXPECT_EQ(other, static_cast<void*>(static_cast<ITestOther*>(&outer))) << "queries go to the outer object";

    void* identity = nullptr;
    // Asking the inner identity for IUnknown returns itself and adds a reference to the inner
    // object, making two. The first release below therefore leaves it alive and the second frees
    // it.
    ASSERT_EQ(inner->queryInterface(core::IUnknown::iid, &identity), core::kOk);
    EXPECT_EQ(identity, inner);
    inner->release();
    EXPECT_EQ(g_liveObjects, live);
    inner->release();
    EXPECT_EQ(g_liveObjects, live - 1);
}

TEST(ClassCreators, TwoClassIdsThroughOneCreatorMakeTheSameServer) {
    zorvtest::TestProcess process;
    RecordingRegistrar registrar;
    RODE_Main(&process, &registrar, 0);
    for (const Guid& id : {kHelpClsid, kMetadataClsid}) {
        core::RODE_ClassRecord* record = findRecord(registrar.registered, id);
        ASSERT_NE(record, nullptr);
        core::ComPtr<ITestServer> server;
        // The call goes through the record's class factory and not straight to the creator, so it
        // also checks that the record and its factory are wired together.
        ASSERT_EQ(createThroughRecord(*record, nullptr, ITestServer::iid, server.putVoid()), core::kOk);
        EXPECT_STREQ(server->className(), "TestHelpServer");
        auto destroyable = server.as<core::IDestroyable>();
        // The object does not count references, so both smart pointers let go of it and destroy()
        // ends it. A release after that would touch freed memory.
        server.detach();
        destroyable.detach()->destroy();
    }
    EXPECT_EQ(findRecord(registrar.registered, kHelpClsid)->createInstance,
              findRecord(registrar.registered, kMetadataClsid)->createInstance);
    RODE_Main(&process, &registrar, 1);
}
