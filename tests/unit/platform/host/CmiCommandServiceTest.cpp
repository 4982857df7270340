// The command service: a command's server method run through the compiled
// module of the common module it names, with the method's definition, and
// the server methods of a module that a client may call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HostProcess.h"
#include "TestObjects.h"
#include "core/Value.h"
#include "host/ApplicationConfiguration.h"
#include "host/CommandInterface.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;

// Tests a service that runs a command by id and lists the methods a client may call. The service
// takes a command's module and method names from the configuration that Context supplies, gets the
// compiled module from the same context, and calls it; AddingModule stands in for that module and
// returns the sum of its arguments. The fixture sets up two common modules, one open to server
// calls and one not, and three commands, of which only kRun can succeed. Values go in through
// number and are compared as text through textOf.
constexpr Guid kModule = core::guid("5A4B3C2D-1E0F-4A9B-8C7D-6E5F4A3B2C1D");
constexpr Guid kPlainModule = core::guid("9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A");
constexpr Guid kRun = core::guid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
// This command is configured with an empty module name and an empty method name.
constexpr Guid kNoMethod = core::guid("1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D");
// This command names a real module but a method, "Missing", that findMethod answers with -1.
constexpr Guid kLostMethod = core::guid("2B3C4D5E-6F7A-4B8C-9DAE-1F2A3B4C5D6E");

host::Value number(int value) {
    return host::Value(ComPtr<core::IUnknown>(core::create_number_value(core::Numeric(static_cast<std::int64_t>(value))).get()));
}
// Gives "none" for a value that has no IValue interface, such as an empty one, so a comparison
// fails with a readable text instead of a null dereference.
std::string textOf(const host::Value& value) {
    const auto simple = value.as<core::IValue>();
    return simple ? simple->getTextValue().toUtf8() : "none";
}

// A compiled module of "Add" (a function of two parameters, the second 10
// by default) and "Internal" (not exported).
class AddingModule : public zorvtest::TestObject<host::IModuleRuntime> {
public:
    std::int32_t getMethodCount() override { return 2; }
    std::int32_t findMethod(const WString& name) override {
        if (name.equalsNoCase(u"Add")) return 0;
        if (name.equalsNoCase(u"Internal")) return 1;
        return -1;
    }
    std::int32_t getParameterCount(std::int32_t method) override { return method == 0 ? 2 : 0; }
    // Only the second parameter of "Add", at position 1, has a default. False for the first
    // parameter tells the caller that it has nothing to fill in there.
    bool getParameterDefault(std::int32_t method, std::int32_t position, host::Value& value) override {
        if (method != 0 || position != 1) return false;
        value = number(10);
        return true;
    }
    // Ignores the method index and adds up whatever it is given. A parameter that reaches it
    // without a value reads as "none", on which std::stoi throws, so defaults must be filled in
    // before this call.
    void callMethod(std::int32_t, host::Value& result, const std::vector<host::Value*>& parameters) override {
        int sum = 0;
        for (host::Value* parameter : parameters) sum += std::stoi(textOf(*parameter));
        result = number(sum);
    }
    // Only "Add" is reported as exported, which is what the listing test relies on to see
    // "Internal" left out.
    void getMethodDef(std::int32_t method, host::MethodDef& definition, bool& exported) override {
        definition.name = method == 0 ? u"Add" : u"Internal";
        definition.isFunction = method == 0;
        definition.parameters.assign(method == 0 ? 2 : 0, host::MethodParameterDef{});
        exported = method == 0;
    }
};

// An infobase context that also serves as configuration source. Both module ids lead to the same
// AddingModule, so any difference between the two modules in the tests comes from their
// descriptions. The pointer handed out refers to a member, so it must not be used after the
// context is gone.
class Context : public zorvtest::InfoBaseContextStubOf<host::IApplicationConfigurationSource> {
public:
    std::shared_ptr<const host::ApplicationConfiguration> getApplicationConfiguration() override { return configuration; }
    ComPtr<core::IUnknown> findCompiledModule(const Guid& key) override {
        return key == kModule || key == kPlainModule ? ComPtr<core::IUnknown>(static_cast<host::IModuleRuntime*>(&module))
                                                     : nullptr;
    }
    std::shared_ptr<const host::ApplicationConfiguration> configuration;
    AddingModule module;
};

class CmiCommandServiceTest : public ::testing::Test {
protected:
    CmiCommandServiceTest() {
        process.registerPlatformServices();
        auto made = std::make_shared<host::ApplicationConfiguration>();
        host::CommonModuleDescription calc;
        calc.id = kModule;
        calc.name = u"Calculations";
        calc.serverCall = true;
        // A copy that differs in id, name and the serverCall flag only.
        host::CommonModuleDescription plain = calc;
        plain.id = kPlainModule;
        plain.name = u"Plain";
        plain.serverCall = false;
        made->commonModules = {calc, plain};
        // The command spells its module "calculations" while the module is named "Calculations",
        // so running it also shows that the lookup ignores case.
        made->commandInterface.commands = {command(kRun, u"Sum", u"calculations", u"Add"),
                                           command(kNoMethod, u"Open", u"", u""),
                                           command(kLostMethod, u"Lost", u"Calculations", u"Missing")};
        context.configuration = made;
        service = process.createObject<host::ICmiCommandService>(host::ICmiCommandService::clsid);
    }
    static host::CmiCommandDescription command(const Guid& id, const WString& name, const WString& module,
                                               const WString& method) {
        host::CmiCommandDescription made;
        made.id = id;
        made.name = name;
        made.module = module;
        made.method = method;
        return made;
    }

    host::HostProcess process;
    Context context;
    ComPtr<host::ICmiCommandService> service;
};

TEST_F(CmiCommandServiceTest, ACommandRunsItsServerMethodWithDefaultsForWhatTheCallLeavesOut) {
    ASSERT_TRUE(service);
    host::CompositeID id;
    id.objectId = kRun;
    host::MethodCallRecord call;
    // One argument for a function of two: 5 is passed, the missing second takes its default of 10,
    // and the result is 15.
    call.parameters.resize(1);
    call.parameters[0].value = number(5);
    host::MethodDef definition;
    service->runCommand(&context, id, call, definition);
    EXPECT_EQ(textOf(call.result), "15");
    EXPECT_EQ(definition.name, u"Add");
    EXPECT_EQ(definition.isFunction, 1);
    EXPECT_EQ(definition.parameters.size(), 2u);

    // Here both positions are present but the second is marked as omitted, which must also bring
    // in the default: 1 + 10 = 11. The record is reset first, so the result can't be the one from
    // the first call.
    call = {};
    call.parameters.resize(2);
    call.parameters[0].value = number(1);
    call.parameters[1].omitted = 1;
    service->runCommand(&context, id, call, definition);
    EXPECT_EQ(textOf(call.result), "11");
}

TEST_F(CmiCommandServiceTest, CommandsThatCannotRunRaiseAClearError) {
    // The third id belongs to no command of the configuration. The last case passes three
    // arguments to "Add", which takes two.
    struct Case {
        Guid command;
        std::size_t parameters;
        const char* says;
    } cases[] = {
        {kNoMethod, 0, "has no server method"},
        {kLostMethod, 0, "has no method Missing"},
        {core::guid("3C4D5E6F-7A8B-4C9D-AEBF-2A3B4C5D6E7F"), 0, "has no command"},
        {kRun, 3, "fewer parameters"},
    };
    for (const Case& c : cases) {
        host::CompositeID id;
        id.objectId = c.command;
        host::MethodCallRecord call;
        call.parameters.resize(c.parameters);
        host::MethodDef definition;
        try {
            service->runCommand(&context, id, call, definition);
            ADD_FAILURE() << c.says;
        } catch (const core::Exception& e) {
            EXPECT_NE(e.description().toUtf8().find(c.says), std::string::npos) << e.description().toUtf8();
        }
        // A failed run leaves the caller's definition unfilled, even when the command itself was
        // found.
        EXPECT_TRUE(definition.name.isEmpty());
    }
    // The command id is a valid one, so the error comes from this plain stub, which lacks the
    // configuration source that Context adds.
    zorvtest::InfoBaseContextStub bare;
    host::CompositeID id;
    id.objectId = kRun;
    host::MethodCallRecord call;
    host::MethodDef definition;
    EXPECT_THROW(service->runCommand(&bare, id, call, definition), core::Exception) << "no configuration";
}

TEST_F(CmiCommandServiceTest, OnlyExportedMethodsOfServerCallModulesAreListed) {
    struct Case {
        Guid module;
        const char16_t* name;
        // The module is found by id, or by name without regard to case when the id is empty. The
        // plain module holds the same exported method but isn't open to server calls, so it lists
        // nothing; neither does an unknown name, and that is no error.
        std::size_t listed;
    } cases[] = {{kModule, u"", 1}, {{}, u"CALCULATIONS", 1}, {kPlainModule, u"", 0}, {{}, u"Unknown", 0}};
    for (const Case& c : cases) {
        host::MethodRef ref;
        ref.kind = 1;
        ref.firstId = c.module;
        // Starts with three stale entries, so a service that appended instead of replacing would
        // give 4 or 3 where 1 or 0 is expected.
        std::vector<host::MethodDef> definitions(3);
        service->listModuleMethodDefs(&context, ref, c.name, definitions);
        ASSERT_EQ(definitions.size(), c.listed) << WString(c.name).toUtf8();
        if (c.listed) {
            EXPECT_EQ(definitions[0].name, u"Add");
        }
    }
}

}  // namespace
