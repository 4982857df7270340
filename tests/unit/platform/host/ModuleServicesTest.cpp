// The host services around module calls: the call target's module sources
// and context interfaces, the call flag of each thread, and the
// configuration properties of the calling thread's infobase.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "host/ApplicationConfiguration.h"
#include "host/ApplicationInfo.h"
#include "host/CallFlagService.h"
#include "host/Modules.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;

// configuration() puts kModule into the description it builds, and kOtherModule is the id that
// description lacks. The context interface test reuses both merely as two distinct ids.
constexpr Guid kModule = core::guid("5A4B3C2D-1E0F-4A9B-8C7D-6E5F4A3B2C1D");
constexpr Guid kOtherModule = core::guid("9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A");

// An infobase context that reads the configuration the test gives it.
class ConfiguredContext : public zorvtest::InfoBaseContextStubOf<host::IApplicationConfigurationSource> {
public:
    explicit ConfiguredContext(std::shared_ptr<const host::ApplicationConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    std::shared_ptr<const host::ApplicationConfiguration> getApplicationConfiguration() override {
        return configuration_;
    }

private:
    // Shared and const: the getter hands out a further owner, so a description stays alive for its
    // reader even after the context is gone. It may be null, which the last test uses for an
    // infobase without a description.
    std::shared_ptr<const host::ApplicationConfiguration> configuration_;
};

std::shared_ptr<const host::ApplicationConfiguration> configuration(std::int32_t compatibility, std::int32_t variant) {
    auto made = std::make_shared<host::ApplicationConfiguration>();
    made->compatibilityVersion = compatibility;
    made->interfaceVariant = variant;
    host::CommonModuleDescription module;
    module.id = kModule;
    module.name = u"Common";
    // The source test compares this text character by character, line ends included, so a change
    // here has to be made there as well.
    module.source = u"Function Twice(X) Export\n    Return X * 2;\nEndFunction\n";
    made->commonModules.push_back(module);
    return made;
}

class ModuleServicesTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each has its own process. Registering here
    // means the services are in place before a test body queries them.
    ModuleServicesTest() { process.registerPlatformServices(); }

    // The holder returned by getCallTarget lives until the end of the full expression, which gives
    // query time to obtain the interface from it. A null context is allowed and gives a target
    // without a configuration.
    ComPtr<host::ICallTarget> callTarget(host::IInfoBaseContext* context) {
        auto* targets = process.queryService<host::ICallTargetService>();
        return core::query<host::ICallTarget>(targets->getCallTarget(context).get());
    }

    host::HostProcess process;
};

TEST_F(ModuleServicesTest, TheCallTargetGivesTheSourceOfACommonModuleOfTheContextsConfiguration) {
    ConfiguredContext context(configuration(80316, 8));
    const ComPtr<host::ICallTarget> target = callTarget(&context);
    ASSERT_TRUE(target);
    host::MethodRef ref;
    ref.kind = 1;
    ref.firstId = kModule;
    // Old text in the output shows that a successful call replaces it and does not append. Further
    // down, "kept" shows the reverse for a call that throws: the output stays untouched.
    WString text = u"left from before";
    target->getModuleText(text, &context, ref, 0);
    EXPECT_EQ(text, u"Function Twice(X) Export\n    Return X * 2;\nEndFunction\n");

    ref.firstId = kOtherModule;
    text = u"kept";
    EXPECT_THROW(target->getModuleText(text, &context, ref, 0), core::Exception);
    EXPECT_EQ(text, u"kept");
    // A target over no configuration knows no module.
    ref.firstId = kModule;
    EXPECT_THROW(callTarget(nullptr)->getModuleText(text, nullptr, ref, 0), core::Exception);
}

TEST_F(ModuleServicesTest, TheCallTargetKeepsTheContextInterfacesGivenLastAndTheCurrentOne) {
    const ComPtr<host::ICallTarget> target = callTarget(nullptr);
    const auto reports = core::query<host::ICallTargetReports>(target.get());
    ASSERT_TRUE(reports);
    EXPECT_TRUE(reports->contextInterfaces().empty());
    EXPECT_TRUE(reports->currentContextInterface().isNull());
    // As a module call leaves them: a list of two, then the current one of them.
    target->setContextInterfaces({kModule, kOtherModule});
    // The second id of the list is chosen, so a target that simply answered the first one would
    // fail. As the id is already listed, the list must not grow.
    target->setContextInterface(kOtherModule);
    EXPECT_EQ(reports->contextInterfaces(), (std::vector<Guid>{kModule, kOtherModule}));
    EXPECT_EQ(reports->currentContextInterface(), kOtherModule);
    // A list replaces the one before; a current one not in it joins it.
    target->setContextInterfaces({kModule});
    EXPECT_EQ(reports->contextInterfaces(), std::vector<Guid>{kModule});
    const Guid third = core::guid("00000000-0000-0000-0000-000000000003");
    target->setContextInterface(third);
    EXPECT_EQ(reports->contextInterfaces(), (std::vector<Guid>{kModule, third}));
    EXPECT_EQ(reports->currentContextInterface(), third);
}

TEST_F(ModuleServicesTest, TheCallFlagIsKeptForEachThreadApart) {
    host::ICallFlagService* flags = process.queryService<host::ICallFlagService>();
    ASSERT_NE(flags, nullptr);
    EXPECT_FALSE(flags->getFlag());
    flags->setFlag(true);
    EXPECT_TRUE(flags->getFlag());
    // Each starts as the opposite of what is expected below, so an assignment that never ran would
    // show up as a failure.
    bool seenByOther = true, setByOther = false, clearedByOther = true;
    std::thread other([&] {
        seenByOther = flags->getFlag();
        flags->setFlag(true);
        setByOther = flags->getFlag();
        flags->setFlag(false);
        clearedByOther = flags->getFlag();
        flags->setFlag(true);  // left set when the thread ends
    });
    // The lambda writes these plain bools through references. Joining first makes the writes
    // visible here and rules out a data race.
    other.join();
    EXPECT_FALSE(seenByOther);
    EXPECT_TRUE(setByOther);
    EXPECT_FALSE(clearedByOther);
    EXPECT_TRUE(flags->getFlag()) << "another thread's clearing leaves this one's";
    flags->setFlag(false);
    EXPECT_FALSE(flags->getFlag());
}

TEST_F(ModuleServicesTest, ConfigurationPropertiesAreThoseOfTheCurrentInfoBaseElseTheDefaults) {
    auto* properties = process.queryService<host::IConfigurationProperties>();
    auto* environment = process.queryService<host::IRuntimeEnvironment>();
    ASSERT_NE(properties, nullptr);
    ASSERT_NE(environment, nullptr);
    struct Expected {
        std::int32_t compatibility, variant;
    };
    // The operating system and version code are the same at each step; just the other two values
    // follow the current infobase.
    const auto expect = [&](const char* name, Expected expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(properties->getCompatibilityVersion(), expected.compatibility);
        EXPECT_EQ(properties->getInterfaceVariant(), expected.variant);
        EXPECT_EQ(properties->getOperatingSystem(), 1) << "Linux";
        EXPECT_EQ(properties->getVersionCode(), 80319) << "the platform's own";
    };
    expect("no current infobase", {80304, 8});

    // 80316 and 16 both differ from the defaults 80304 and 8, so neither check can pass on a
    // default value.
    ConfiguredContext configured(configuration(80316, 16));
    environment->setCurrentConnection(&configured);
    expect("a configured infobase", {80316, 16});

    zorvtest::InfoBaseContextStub unconfigured;
    environment->setCurrentConnection(&unconfigured);
    expect("an infobase that reads no configuration", {80304, 8});

    // Unlike the plain stub above, this context does offer the configuration source, but the
    // source answers null. Both must lead to the defaults.
    ConfiguredContext empty(nullptr);
    environment->setCurrentConnection(&empty);
    expect("an infobase without a description", {80304, 8});

    // Besides checking the return to the defaults, this leaves no local context as the current one
    // when the body ends, while the fixture's process still exists.
    environment->setCurrentConnection(nullptr);
    expect("no current infobase again", {80304, 8});
}

}  // namespace
