/*
 * Checks how components are created and registered: class factories, the allocation failure hook,
 * a module's list of class records and the current process. The factory tests hand a recording
 * creator to the library and then read from static fields what was forwarded to it. Those fields,
 * the hook's countdown and the current process outlast a single test, so they are reset by the
 * fixture or put back at the end of the test that changes them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Component.h"
#include "tova/tova.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::Result;

// An interface the factory does not implement, used both as a refused request and as a
// recognisable value to forward.
constexpr Guid kOtherIid = core::guid("0F0E0D0C-0B0A-0908-0706-050403020100");

// What the creator saw, so the factory's forwarding can be checked.
struct CreatorCalls {
    // Static because the creator is passed as a plain function pointer, which can carry no state
    // of its own. SetUp resets the count alone; outer and iid keep the last call's values.
    static inline int count = 0;
    static inline core::IUnknown* outer = nullptr;
    static inline Guid iid{};
};

// Never creates an object. The result depends on outer, so the code a test gets back shows which
// kind of call reached the creator.
Result recordingCreator(core::IUnknown* outer, const Guid& iid, void** out) {
    ++CreatorCalls::count;
    CreatorCalls::outer = outer;
    CreatorCalls::iid = iid;
    *out = nullptr;
    return outer ? core::kNoAggregation : core::kClassNotAvailable;
}

class ClassFactory : public testing::Test {
protected:
    void SetUp() override { CreatorCalls::count = 0; }
    // A failure armed but not used up would otherwise strike an allocation in a later test.
    void TearDown() override { tova::failNextAllocations(0); }

    ComPtr<core::IClassFactory> makeFactory() {
        ComPtr<core::IClassFactory> factory;
        EXPECT_EQ(core::createClassFactory(&recordingCreator, core::IClassFactory::iid, factory.putVoid()), core::kOk);
        return factory;
    }
};

TEST_F(ClassFactory, CreateInstanceForwardsToTheCreator) {
    auto factory = makeFactory();
    ASSERT_TRUE(factory);
    // A non-null marker: finding null afterwards proves that the call cleared the output and did
    // not just leave it alone.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(nullptr, kOtherIid, &out), core::kClassNotAvailable);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CreatorCalls::count, 1);
    EXPECT_EQ(CreatorCalls::iid, kOtherIid);

    // The factory serves as the outer object simply because it is an IUnknown at hand; the creator
    // records the pointer without using it.
    EXPECT_EQ(factory->createInstance(factory.get(), kOtherIid, &out), core::kNoAggregation);
    EXPECT_EQ(CreatorCalls::outer, factory.get());
    EXPECT_EQ(factory->lockServer(true), core::kOk);
    EXPECT_EQ(factory->lockServer(false), core::kOk);
}

TEST_F(ClassFactory, AnswersItsInterfacesOnly) {
    auto factory = makeFactory();
    ComPtr<core::IUnknown> unknown;
    EXPECT_EQ(factory->queryInterface(core::IUnknown::iid, unknown.putVoid()), core::kOk);
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(factory.get()));

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->queryInterface(kOtherIid, &out), core::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->queryInterface(core::IUnknown::iid, nullptr), core::kPointer);
}

TEST_F(ClassFactory, CountsReferences) {
    auto factory = makeFactory();
    // makeFactory hands over a single reference, so adding one gives 2 and releasing it gives 1.
    // The last reference belongs to the ComPtr.
    EXPECT_EQ(factory->addRef(), 2u);
    EXPECT_EQ(factory->release(), 1u);
}

TEST_F(ClassFactory, CreationFailuresHaveTheirOwnCodes) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(core::createClassFactory(&recordingCreator, kOtherIid, &out), core::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(core::createClassFactory(&recordingCreator, core::IClassFactory::iid, nullptr), core::kPointer);

    // Arms exactly one failure, which the factory's own allocation must consume.
    tova::failNextAllocations(1);
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(core::createClassFactory(&recordingCreator, core::IClassFactory::iid, &out), core::kOutOfMemory);
    EXPECT_EQ(out, nullptr);
    // The hook is used up: the next creation succeeds.
    ComPtr<core::IClassFactory> factory;
    EXPECT_EQ(core::createClassFactory(&recordingCreator, core::IClassFactory::iid, factory.putVoid()), core::kOk);
}

TEST(Tova, FailNextAllocationsCountsDown) {
    tova::failNextAllocations(2);
    EXPECT_EQ(tova_new_nothrow(8), nullptr);
    EXPECT_EQ(tova_new_nothrow(8), nullptr);
    void* p = tova_new_nothrow(8);
    EXPECT_NE(p, nullptr);
    tova_delete_size(p, 8);
    // A request for zero bytes still yields a non-null pointer, which has to be freed like any
    // other.
    void* q = tova_new(0);
    EXPECT_NE(q, nullptr);
    tova_delete(q);
}

class RecordingRegistrar : public core::RODE_ClassRegistrar {
public:
    // Keeps the addresses of the records, so the test can compare identity and order; the records
    // must outlive the comparison.
    void registerClass(core::RODE_Process*, core::RODE_ClassRecord& record) override { registered.push_back(&record); }
    void revokeClass(core::RODE_Process*, core::RODE_ClassRecord& record) override { revoked.push_back(&record); }
    std::vector<core::RODE_ClassRecord*> registered, revoked;
};

TEST(Module, HandsEveryRecordToTheRegistrarInListOrder) {
    core::RODE_ClassRecord first{}, second{}, third{};
    core::RODE_Module module{nullptr, "sample", "1.0", nullptr, nullptr};
    module.initialize();
    module.link(first);
    module.link(second);
    module.link(third);
    // link puts a record in front of the head, so linking first, second, third gives the list
    // third, second, first. Both registering and revoking walk it in that order.
    EXPECT_EQ(module.head, &third);
    EXPECT_EQ(third.next, &second);

    RecordingRegistrar registrar;
    module.registerAll(nullptr, &registrar);
    module.revokeAll(nullptr, &registrar);
    const std::vector<core::RODE_ClassRecord*> order{&third, &second, &first};
    EXPECT_EQ(registrar.registered, order);
    EXPECT_EQ(registrar.revoked, order);

    module.registerAll(nullptr, nullptr);  // no registrar: nothing happens
    module.revokeAll(nullptr, nullptr);
    module.cleanup();
}

TEST(Process, CurrentProcessIsProcessWide) {
    core::RODE_Process* const previous = core::current_process();
    core::set_current_process(nullptr);
    // Without a current process, creating an object and looking up a service both answer null
    // instead of dereferencing it.
    EXPECT_FALSE(core::createObject<core::IClassFactory>(kOtherIid));
    EXPECT_EQ(core::queryService<core::IClassFactory>(), nullptr);
    // Not a real object. It may only be compared, so nothing that would use the process can be
    // called until the previous one is restored.
    auto* fake = reinterpret_cast<core::RODE_Process*>(0x10);
    core::set_current_process(fake);
    EXPECT_EQ(core::current_process(), fake);
    core::set_current_process(previous);
}

}  // namespace
