// Process data and the binding of threads to it: the current process a bound
// thread sees, nested and per-thread bindings, what the data keeps of its
// own, and the trimming of the working set.
#include <gtest/gtest.h>

#include <thread>

#include "HostProcess.h"
#include "TestObjects.h"
#include "core/Exception.h"
#include "core/Process.h"
#include "coreqx/Counted.h"
#include "host/Registry.h"

namespace {

using core::ComPtr;

// Reports its own destruction through a flag of the test, which shows when the last reference has
// gone. The flag must outlive the object, since the destructor writes to it.
class Released final : public core::Counted<core::IUnknown> {
public:
    explicit Released(bool& flag) : flag_(flag) {}
    ~Released() override { flag_ = true; }

private:
    bool& flag_;
};

class ProcessTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so the host exists before it is made
    // current, and it is destroyed after that scope has ended. The services are registered once
    // all of them are built.
    ProcessTest() { host.registerPlatformServices(); }

    host::HostProcess host;
    zorvtest::ScopedProcess current{&host};
    core::RODE_Module module{nullptr, "test", "1", nullptr, nullptr};
};

TEST_F(ProcessTest, ABoundThreadWorksInTheDataItsProcessDelegatesTo) {
    // Having a current process is not enough: there is no process data until a core::Process binds
    // the thread.
    EXPECT_EQ(core::current_process_data(), nullptr);
    core::Process process(6, &module);
    process.initialize();
    core::IProcessData* data = core::current_process_data();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(process.data().get(), data);
    EXPECT_EQ(core::current_process(), data->process()) << "the data's process is the thread's current one";
    EXPECT_NE(core::current_process(), &host);
    EXPECT_EQ(core::queryService<host::IResourceRegistry>(), host.queryService<host::IResourceRegistry>())
        << "services are the process's the data was made in";
    EXPECT_TRUE(core::current_process()->loadComponent("platform"));
    EXPECT_EQ(core::current_process()->currentLanguageIndex(), host.currentLanguageIndex());

    // Ending the binding brings back the host as the current process. The Process object itself
    // stays usable and still knows its thread pool type and module.
    process.term();
    EXPECT_EQ(core::current_process_data(), nullptr);
    EXPECT_EQ(core::current_process(), &host);
    EXPECT_EQ(process.threadPoolType(), 6u);
    EXPECT_EQ(process.module(), &module);
}

TEST_F(ProcessTest, BindingsNestPerThreadAndEndInTheirOrder) {
    core::Process outer(6, &module), inner(6, &module);
    outer.initialize();
    // Holds a reference of its own, since this data is compared and bound again below while inner
    // is the current binding.
    const ComPtr<core::IProcessData> outerData = outer.data();
    inner.initialize();
    EXPECT_NE(core::current_process_data(), outerData.get()) << "the last binding is current";
    EXPECT_THROW(outer.term(), core::IllegalStateException) << "only the current binding ends";

    // Starts non-null, so the null check below holds only if the other thread really ran and read
    // its own binding.
    core::IProcessData* seenElsewhere = outerData.get();
    std::thread([&] { seenElsewhere = core::current_process_data(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr) << "another thread is bound to nothing";
    std::thread([&] {
        // Here init binds the thread to data that already exists, so the second thread sees the
        // same object as the first. The binding is ended on the thread that made it, and the join
        // keeps the captured locals alive meanwhile.
        outer.init(outerData.get());
        seenElsewhere = core::current_process_data();
        outer.term();
    }).join();
    EXPECT_EQ(seenElsewhere, outerData.get()) << "one process bound on two threads at once";

    inner.term();
    EXPECT_EQ(core::current_process_data(), outerData.get());
    outer.term();
    EXPECT_EQ(core::current_process_data(), nullptr);
    {
        core::Process temporary(6, &module);
        // There is no term call on purpose: the destructor has to end the binding.
        temporary.initialize();
    }
    EXPECT_EQ(core::current_process_data(), nullptr) << "a process that goes ends its binding";
}

TEST_F(ProcessTest, TheDataKeepsSettingsAndValuesUntilShutdown) {
    core::Process process(6, &module);
    process.initialize();
    core::ProcessSettings& settings = core::current_process_data()->settings();
    settings.setInitializationValue(1);
    settings.setLocale(core::Locale(u"de_CH"));
    settings.setFirstDayOfWeek(1);
    settings.setCompatibilityMode(0);
    // Reads all settings back together; the three formats were not set and must remain empty.
    const core::ProcessSettings::Values values = settings.values();
    EXPECT_EQ(values.initializationValue, 1u);
    EXPECT_EQ(values.locale.name(), u"de_CH");
    EXPECT_EQ(values.firstDayOfWeek, 1);
    EXPECT_EQ(values.compatibilityMode, 0);
    EXPECT_FALSE(values.numericFormat || values.dateFormat || values.boolFormat);

    const core::Guid key = core::create_UUID();
    bool released = false;
    // The temporary pointer gives up its reference at the end of this statement, which leaves the
    // data as the holder that keeps the object alive.
    core::current_process_data()->setValue(key, core::makeObject<Released, core::IUnknown>(released).get());
    EXPECT_TRUE(core::current_process_data()->getValue(key));
    // Shutdown drops the values but leaves the thread bound, so the data can still be asked
    // afterwards. Only term ends the binding.
    process.shutdown();
    EXPECT_TRUE(released) << "shutdown drops the values";
    EXPECT_TRUE(core::current_process_data()->isShutDown());
    EXPECT_FALSE(core::current_process_data()->getValue(key));
    process.term();
}

TEST(WorkingSet, TrimmingIsCounted) {
    // The count is compared with its earlier value, because trims made before this test may
    // already be included.
    const std::uint64_t before = core::trimmed_working_set_count();
    core::trimWorkingSet();
    EXPECT_EQ(core::trimmed_working_set_count(), before + 1);
}

}  // namespace
