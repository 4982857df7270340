// The compiled common modules of a file infobase: the server's runtimes
// that findCompiledModule keeps, their methods and calls, and the module
// builder with its name sets.
#include <barrier>
#include <filesystem>
#include <thread>

#include "CompiledModule.h"
#include "DemoInfoBase.h"
#include "ModulesFixture.h"
#include "core/Exception.h"

namespace backend_test {
namespace {

using core::WString;

// The lookup and the builder both hand out a plain IUnknown; the tests need the runtime interface
// to reach methods and calls.
ComPtr<host::IModuleRuntime> runtimeOf(const ComPtr<core::IUnknown>& object) {
    return core::query<host::IModuleRuntime>(object.get());
}

// The place of a name in the result is the index that callMethod and getParameterCount expect. The
// definition is created anew in each round, so nothing carries over from the method before.
std::vector<WString> methodNames(host::IModuleRuntime& runtime) {
    std::vector<WString> names;
    for (std::int32_t i = 0; i < runtime.getMethodCount(); ++i) {
        host::MethodDef definition;
        bool exported = false;
        runtime.getMethodDef(i, definition, exported);
        names.push_back(definition.name);
    }
    return names;
}

// Gives the description of the fault for a call that must fail; its result is dropped. An empty
// return comes with a failure already recorded.
std::string callFault(host::IModuleRuntime& runtime, std::int32_t method, const std::vector<host::Value*>& parameters) {
    try {
        host::Value result;
        runtime.callMethod(method, result, parameters);
    } catch (const core::Exception& e) {
        return e.description().toUtf8();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

TEST_F(ModulesTest, TheServerKeepsOneRuntimeOfEachServerModule) {
    const auto connection = open();
    const auto calc = runtimeOf(connection->findCompiledModule(kCalc));
    ASSERT_TRUE(calc);
    // Identity is tested by address. Because calc holds a reference, the runtime cannot be freed
    // and its address reused in between, so equal addresses mean the same object.
    EXPECT_EQ(connection->findCompiledModule(kCalc).get(), static_cast<core::IUnknown*>(calc.get())) << "built once";
    EXPECT_EQ(open()->findCompiledModule(kCalc).get(), static_cast<core::IUnknown*>(calc.get()))
        << "the same for every connection of the infobase";
    EXPECT_TRUE(runtimeOf(connection->findCompiledModule(kBoth)));
    EXPECT_TRUE(runtimeOf(connection->findCompiledModule(kBack)));
    // The lookup answers with null for a client module, an unknown id and the null id alike, and
    // does not raise.
    EXPECT_FALSE(connection->findCompiledModule(kForms)) << "a client module is not built on the server";
    EXPECT_FALSE(connection->findCompiledModule(core::create_UUID()));
    EXPECT_FALSE(connection->findCompiledModule(core::kNullGuid));
    // Calc describes five methods, and OnClient is left out because of its directive. Hidden
    // therefore moves from index 4 in the description to index 3 in the runtime.
    EXPECT_EQ(methodNames(*calc), (std::vector<WString>{u"Total", u"AddTax", u"Touch", u"Hidden"}))
        << "the client's methods are left out";

    // Threads that ask at once get the same runtime.
    const auto other = open();
    constexpr int kThreads = 4;
    // Holds the threads back until all of them have arrived, so that their lookups overlap as
    // closely as possible.
    std::barrier start(kThreads);
    // One slot for each thread, sized beforehand: no two threads write the same element, so no
    // lock is needed.
    std::vector<core::IUnknown*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Just the address is kept, since the returned reference ends with this statement. It
            // is compared later and never dereferenced.
            seen[i] = other->findCompiledModule(kBoth).get();
        });
    // The joins must come before the comparison, as they make the writes of the threads visible
    // here.
    for (std::thread& t : threads) t.join();
    for (core::IUnknown* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST_F(ModulesTest, MethodsAreFoundAndDescribedByIndex) {
    const auto calc = runtimeOf(open()->findCompiledModule(kCalc));
    ASSERT_TRUE(calc);
    // Names are found without regard to case and the index counts built methods; -1 stands for a
    // method that is unknown or was left out.
    EXPECT_EQ(calc->findMethod(u"addtax"), 1);
    EXPECT_EQ(calc->findMethod(u"TOTAL"), 0);
    EXPECT_EQ(calc->findMethod(u"OnClient"), -1) << "not built";
    EXPECT_EQ(calc->findMethod(u"None"), -1);
    EXPECT_EQ(calc->getParameterCount(1), 4);
    // An index out of range gives 0 parameters here, whereas callMethod raises an exception for
    // one.
    EXPECT_EQ(calc->getParameterCount(9), 0);

    host::MethodDef definition;
    bool exported = false;
    calc->getMethodDef(1, definition, exported);
    EXPECT_EQ(definition.name, u"AddTax");
    EXPECT_EQ(definition.isFunction, 1);
    EXPECT_TRUE(exported);
    ASSERT_EQ(definition.parameters.size(), 4u);
    // One pair for each parameter of AddTax(Amount, Rate = 20, ref Tax, ref Note): Amount has no
    // default, Rate has one, both go by value, and Tax and Note go by reference.
    const std::pair<int, int> flags[] = {{0, 1}, {1, 1}, {0, 0}, {0, 0}};  // hasDefault, byValue
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(definition.parameters[i].hasDefault, flags[i].first) << i;
        EXPECT_EQ(definition.parameters[i].byValue, flags[i].second) << i;
    }
    calc->getMethodDef(2, definition, exported);
    EXPECT_EQ(definition.isFunction, 0) << "a procedure";
    // Index 3 is Hidden: a private method is still built and described, and is merely marked as
    // not exported.
    calc->getMethodDef(3, definition, exported);
    EXPECT_FALSE(exported);

    // Filled beforehand so that it shows whether the call wrote to it.
    host::Value value = textValue(u"unchanged");
    EXPECT_TRUE(calc->getParameterDefault(0, 1, value));
    EXPECT_EQ(shown(value), "n:1");
    // Set again because the successful call above has replaced it. The three calls that follow
    // find no default and must leave it alone.
    value = textValue(u"unchanged");
    EXPECT_FALSE(calc->getParameterDefault(0, 0, value)) << "no default";
    EXPECT_FALSE(calc->getParameterDefault(0, 2, value)) << "no such parameter";
    EXPECT_FALSE(calc->getParameterDefault(7, 0, value)) << "no such method";
    EXPECT_EQ(shown(value), "t:unchanged");
}

TEST_F(ModulesTest, CallsBindByPositionAndWriteThroughByReference) {
    const auto calc = runtimeOf(open()->findCompiledModule(kCalc));
    ASSERT_TRUE(calc);
    host::Value price = numberValue(25), quantity = numberValue(4), extra = textValue(u"ignored");
    host::Value result;
    // Total multiplies its first two parameters, 25 * 4 = 100. Parameters are passed as pointers
    // to the caller's values, which must outlive the call.
    calc->callMethod(0, result, {&price, &quantity, &extra});
    EXPECT_EQ(shown(result), "n:100") << "a parameter beyond the method's is ignored";

    // Assignments run in order, each seeing the ones before, then the body.
    host::Value amount = numberValue(200), rate = numberValue(10), tax, note = textValue(u"old");
    // Tax becomes 200 * 10 / 100 = 20, Note then reads the new Tax and becomes "tax 20", and the
    // body returns 200 + 20 = 220. Tax and Note are written back to the caller's variables.
    calc->callMethod(1, result, {&amount, &rate, &tax, &note});
    EXPECT_EQ(shown(result), "n:220");
    EXPECT_EQ(shown(tax), "n:20");
    EXPECT_EQ(shown(note), "t:tax 20");
    EXPECT_EQ(shown(amount), "n:200") << "by value: untouched";

    // A by-reference parameter the caller left out is computed all the same.
    calc->callMethod(1, result, {&amount, &rate});
    // The body still adds the computed Tax of 20, although the caller gave no variable to receive
    // it.
    EXPECT_EQ(shown(result), "n:220");

    host::Value counter = numberValue(41);
    // A leftover text in the result shows that a procedure clears it and does not merely leave it
    // as it was.
    result = textValue(u"before");
    calc->callMethod(2, result, {&counter});
    EXPECT_EQ(shown(counter), "n:42");
    EXPECT_EQ(shown(result), "empty") << "a procedure leaves the result empty";
}

// A call does not fill in defaults. Quantity has the default 1, yet leaving it out makes it empty
// and the multiplication fails; a caller has to fetch the default with getParameterDefault and
// pass it. Position 7 is the * in "Price * Quantity".
TEST_F(ModulesTest, AFailingCallNamesItsModuleAndMethod) {
    const auto calc = runtimeOf(open()->findCompiledModule(kCalc));
    ASSERT_TRUE(calc);
    host::Value price = numberValue(25), word = textValue(u"x");
    const struct {
        const char* name;
        std::int32_t method;
        // A null entry counts as an empty value, the same as a parameter that is missing at the
        // end.
        std::vector<host::Value*> parameters;
        const char* mentions;
    } cases[] = {
        {"missing parameter is empty", 0, {&price}, "Calc.Total: at position 7: * cannot be applied to a number and the empty value"},
        {"null pointer is empty", 0, {nullptr, &price}, "the empty value and a number"},
        {"text in arithmetic", 0, {&word, &price}, "Calc.Total: "},
        {"no such method", 12, {}, "there is no method 12"},
        {"negative index", -1, {}, "there is no method -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = callFault(*calc, c.method, c.parameters);
        EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    }
}

// Keeps the client's methods and leaves out the server's.
class ClientNameSets final : public host::INameSetsFilter {
public:
    host::NameSetsRecord filter(const host::NameSetsRecord& record) const override {
        // Taken before the sets are replaced, so the test can inspect what the builder proposed
        // for the server.
        seen = record;
        host::NameSetsRecord client = record;
        // A method whose directive is in the first set is left out, one whose directive is in the
        // second is kept. The server's record has them the other way round, so the filter swaps
        // the sides. Methods without a directive are built for both.
        client.set1 = {u"AtServer"};
        client.set2 = {u"AtClient"};
        return client;
    }
    // Mutable because filter is const; it holds the record of the latest call.
    mutable host::NameSetsRecord seen;
};

TEST_F(ModulesTest, TheBuilderAppliesTheNameSetsOfItsFilter) {
    const auto connection = open();
    const auto builder = core::query<host::IModuleBuilder>(connection->getModuleBuilder().get());
    ASSERT_TRUE(builder);
    host::ModuleMethodRecord record;
    record.ref.kind = 2;
    // The id selects the module. Forms is for the client alone, so the lookup of compiled modules
    // would not give it, but the builder builds it on request.
    record.ref.firstId = kForms;
    // Without a filter the server's own sets apply: Title is left out, and Check and Plain remain.
    const auto server = runtimeOf(builder->buildModule(record, true, false, false, true, nullptr));
    ASSERT_TRUE(server);
    EXPECT_EQ(methodNames(*server), (std::vector<WString>{u"Check", u"Plain"})) << "the server's name sets";
    // The build flags are not part of the runtime interface, so the test goes down to the concrete
    // class. The first and fourth arguments above were true and the second false, and they must
    // arrive in that order.
    const auto* compiled = dynamic_cast<backend::CompiledModule*>(server.get());
    ASSERT_NE(compiled, nullptr);
    EXPECT_TRUE(compiled->buildFlags().flag1 && compiled->buildFlags().flag4 && !compiled->buildFlags().flag2);

    const ClientNameSets filter;
    const auto client = runtimeOf(builder->buildModule(record, false, false, false, false, &filter));
    ASSERT_TRUE(client);
    EXPECT_EQ(methodNames(*client), (std::vector<WString>{u"Title", u"Plain"}));
    EXPECT_EQ(filter.seen.name, u"Forms");
    // Each set holds the directive in its English and its Russian spelling, so a filter that
    // replaces a set decides for both.
    EXPECT_EQ(filter.seen.set1, (host::CompactStringSet{u"AtClient", u"НаКлиенте"}));
    EXPECT_EQ(filter.seen.set2, (host::CompactStringSet{u"AtServer", u"НаСервере"}));
    EXPECT_FALSE(filter.seen.object) << "a plain module's name sets carry no object: a filter may change them";
    host::Value text = textValue(u"title"), result;
    // The index is looked up by name because it depends on which methods the filter has let
    // through.
    client->callMethod(client->findMethod(u"Title"), result, {&text});
    EXPECT_EQ(shown(result), "t:TITLE");
}

// The source in a record serves to identify or confirm a module; a text that belongs to no
// described module is refused and not compiled.
TEST_F(ModulesTest, TheBuilderTakesTheSourceOfTheModuleOnly) {
    const auto connection = open();
    const auto builder = core::query<host::IModuleBuilder>(connection->getModuleBuilder().get());
    const auto configuration = connection->getApplicationConfiguration();
    host::ModuleMethodRecord record;
    record.ref.firstId = kBack;
    // Id and source may both be given as long as they agree.
    record.source.text = configuration->findCommonModule(kBack)->source;
    EXPECT_TRUE(runtimeOf(builder->buildModule(record, false, false, false, false, nullptr)));

    // The source from above stays in the record. With a null id the module is found by comparing
    // that text with the sources of the configuration, and it must be Back again, whose first
    // method is Secret.
    record.ref.firstId = core::kNullGuid;
    const auto bySource = runtimeOf(builder->buildModule(record, false, false, false, false, nullptr));
    ASSERT_TRUE(bySource) << "without an id, the module of the source";
    EXPECT_EQ(bySource->findMethod(u"Secret"), 0);

    // In the first case the id is known but the text is not the source of Calc, so the message
    // names the module. In the others neither the id nor the text leads to a module.
    const struct {
        const char* name;
        Guid id;
        const char16_t* source;
        const char* mentions;
    } cases[] = {
        {"another module's source", kCalc, u"public function Secret()\n", "is not the one of module Calc"},
        {"no such module", core::guid("11111111-2222-4333-8444-555555555599"), u"", "has no module"},
        {"neither id nor source", core::kNullGuid, u"", "has no module"},
        {"a source of no module", core::kNullGuid, u"text", "has no module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record in each round, so no id or source from the case before can make a wrong one
        // valid.
        host::ModuleMethodRecord wrong;
        wrong.ref.firstId = c.id;
        wrong.source.text = c.source;
        try {
            builder->buildModule(wrong, false, false, false, false, nullptr);
            ADD_FAILURE() << "built";
        } catch (const core::Exception& e) {
            EXPECT_NE(e.description().toUtf8().find(c.mentions), std::string::npos) << e.description().toUtf8();
        }
    }
}

TEST_F(ModulesTest, TheDemoPricingModuleComputes) {
    // Puts the demo's files in the fixture's directory and opens them directly, without the
    // fixture's own open, so the demo's description is the one that is read.
    demoinfobase::copyTo(directory.path());
    const auto connection = FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    const auto pricing = runtimeOf(connection->findCompiledModule(core::guid("8c3d5e27-61f4-4a9b-b0d8-7e2f9a14c562")));
    ASSERT_TRUE(pricing);
    host::Value amount = numberValue(150), rate, tax, result;
    // The default has to be fetched and passed explicitly, as a call treats a missing parameter as
    // empty. The tax on 150 is then 30, which makes 180.
    ASSERT_TRUE(pricing->getParameterDefault(pricing->findMethod(u"AddTax"), 1, rate));
    pricing->callMethod(pricing->findMethod(u"AddTax"), result, {&amount, &rate, &tax});
    EXPECT_EQ(shown(result), "n:180");
    EXPECT_EQ(shown(tax), "n:30");
    // Passed to Greeting as the text to greet, in spite of the variable's name.
    host::Value price = textValue(u"World");
    pricing->callMethod(pricing->findMethod(u"Greeting"), result, {&price});
    EXPECT_EQ(shown(result), "t:Hello, World");
    EXPECT_FALSE(connection->findCompiledModule(core::guid("2f1a6c84-3b7e-4d15-9a02-c6e8d4b7f311")))
        << "ClientUtilities is a client module";
}

}  // namespace
}  // namespace backend_test
