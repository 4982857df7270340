// The common modules of a configuration description: their flags and
// methods as read, the source text made from them, the configuration's
// compatibility and interface variant, and the faults that refuse a description.
#include "ApplicationConfigurationReader.h"
#include "DemoInfoBase.h"
#include "ModulesFixture.h"

namespace backend_test {
namespace {

using backend::parseApplicationConfiguration;
using core::WString;

// Takes the JSON directly, so these tests need neither a directory nor an infobase; the path is a
// fixed argument.
std::shared_ptr<const host::ApplicationConfiguration> parse(const std::string& text) {
    return parseApplicationConfiguration(text, "configuration.json");
}

// Checks the parsed structure itself, before anything is compiled. Method counts here include
// those that a server runtime later leaves out, such as OnClient of Calc.
TEST(ModuleConfigurationTest, ModulesAreReadWithTheirFlagsMethodsAndDefaults) {
    const auto configuration = parse(modulesDescription());
    EXPECT_EQ(configuration->compatibilityVersion, 80304) << "the default";
    EXPECT_EQ(configuration->interfaceVariant, 8) << "the default";
    // Must stop the test on failure, because the loop and the checks after it index the modules
    // without looking at the size again.
    ASSERT_EQ(configuration->commonModules.size(), 4u);
    // The rows stand in the order of the description, since modules are compared by position and
    // not looked up by id.
    const struct {
        Guid id;
        const char16_t* name;
        bool client, server, serverCall;
        std::size_t methods;
    } expected[] = {
        {kCalc, u"Calc", false, true, true, 5},
        {kForms, u"Forms", true, false, false, 3},
        {kBoth, u"Both", true, true, false, 1},
        {kBack, u"Back", false, true, false, 1},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const host::CommonModuleDescription& module = configuration->commonModules[i];
        SCOPED_TRACE(module.name.toUtf8());
        EXPECT_EQ(module.id, expected[i].id);
        EXPECT_EQ(module.name, expected[i].name);
        EXPECT_EQ(module.client, expected[i].client);
        EXPECT_EQ(module.server, expected[i].server);
        EXPECT_EQ(module.serverCall, expected[i].serverCall);
        EXPECT_EQ(module.methods.size(), expected[i].methods);
    }
    // Index 1 is the place in the description. AddTax is picked because it has a directive, a
    // default, by-reference parameters and assignments at once.
    const host::ModuleMethodDescription& addTax = configuration->commonModules[0].methods[1];
    EXPECT_EQ(addTax.name, u"AddTax");
    EXPECT_TRUE(addTax.isFunction);
    EXPECT_TRUE(addTax.exported);
    EXPECT_EQ(addTax.directive, u"AtServer");
    ASSERT_EQ(addTax.parameters.size(), 4u);
    EXPECT_FALSE(addTax.parameters[0].byReference);
    EXPECT_FALSE(addTax.parameters[0].defaultValue.has_value());
    // The default is kept as the text of an expression, not as a number. The fallback text turns a
    // missing default into a plain mismatch instead of an access to an empty optional.
    EXPECT_EQ(addTax.parameters[1].defaultValue.value_or(u"none"), u"20");
    EXPECT_TRUE(addTax.parameters[2].byReference);
    // Order matters because the assignment to Note reads Tax: stored the other way round, Note
    // would be computed from the value Tax had before the call.
    ASSERT_EQ(addTax.assignments.size(), 2u);
    EXPECT_EQ(addTax.assignments[0].first, u"Tax") << "in the written order";
    EXPECT_EQ(addTax.assignments[1].first, u"Note");
    const host::ModuleMethodDescription& touch = configuration->commonModules[0].methods[2];
    // Whether a method is a function follows from its body: with one it returns a value, without
    // one it is a procedure that can only work through its assignments.
    EXPECT_FALSE(touch.isFunction) << "no body: a procedure";
    EXPECT_TRUE(touch.directive.empty());
    // Index 4 is Hidden, the method that the generated source declares private.
    EXPECT_FALSE(configuration->commonModules[0].methods[4].exported);

    // Given explicitly, both values replace the defaults checked at the start of this test.
    const auto versions = parse(R"({"name": "A", "compatibilityVersion": 80327, "interfaceVariant": 16})");
    EXPECT_EQ(versions->compatibilityVersion, 80327);
    EXPECT_EQ(versions->interfaceVariant, 16);
}

TEST(ModuleConfigurationTest, AModuleWithoutSourceGetsTheTextOfItsMethods) {
    const auto configuration = parse(modulesDescription());
    // Each method becomes its directive, if it has one, a public or private header, its
    // assignments in order and then the return of its body. A blank line separates two methods and
    // none follows the last. The text holds the methods of both sides, so OnClient appears
    // although the server does not build it. The builder compares source texts to find a module,
    // so a change of layout reaches further than this test.
    EXPECT_EQ(configuration->commonModules[0].source,
              u"@AtServer\n"
              u"public function Total(Price, Quantity = 1)\n"
              u"    return Price * Quantity\n"
              u"end\n"
              u"\n"
              u"@AtServer\n"
              u"public function AddTax(Amount, Rate = 20, ref Tax, ref Note)\n"
              u"    Tax := Amount * Rate / 100\n"
              u"    Note := \"tax \" + Tax\n"
              u"    return Amount + Tax\n"
              u"end\n"
              u"\n"
              u"public procedure Touch(ref Counter)\n"
              u"    Counter := Counter + 1\n"
              u"end\n"
              u"\n"
              u"@AtClient\n"
              u"public function OnClient()\n"
              u"    return 1\n"
              u"end\n"
              u"\n"
              u"private function Hidden()\n"
              u"    return 2\n"
              u"end\n");
    // In the raw literal the backslash and n reach the reader as a JSON escape, which it turns
    // into a line break. A given source is kept as written and is not searched for methods, so the
    // list stays empty.
    const auto given = parse(
        R"({"name": "A", "modules": [{"id": "11111111-2222-4333-8444-555555555501", "name": "M", "source": "kept\nas is"}]})");
    EXPECT_EQ(given->commonModules[0].source, u"kept\nas is");
    EXPECT_TRUE(given->commonModules[0].methods.empty());
}

// Covers names, types, references and expressions inside a description. Names are compared without
// regard to case, so M and m, F and f, or X and x count as given twice, and the later one is
// reported.
TEST(ModuleConfigurationTest, MalformedModulesAreRefusedWithTheirFault) {
    // The argument continues an open module object, so it has to start with a comma; the closing
    // brackets are added after it.
    const auto module = [](const std::string& members) {
        return R"({"name": "A", "modules": [{"id": "11111111-2222-4333-8444-555555555501", "name": "M")" + members + "}]}";
    };
    // Nests one method F in that module in the same way, again with a leading comma in the
    // argument.
    const auto method = [&](const std::string& members) { return module(R"(, "methods": [{"name": "F")" + members + "}]"); };
    // Positions inside an expression count from 1, and a fault at the end lies one past the last
    // character: the body "X * (2 +" has 8 characters and fails at 9, the default "1 +" has 3 and
    // fails at 4.
    const struct {
        const char* name;
        std::string text;
        // Matched as a part of the message, so a case may name just the member or spell out the
        // module, method or parameter number when that is what it tests.
        const char* mentions;
    } cases[] = {
        {"the old member", R"({"name": "A", "commonModules": []})", "\"commonModules\" is now called \"modules\""},
        {"flag not boolean", module(R"(, "client": 1)"), "the member \"client\" must be true or false"},
        {"module name no name", R"({"name": "A", "modules": [{"id": "11111111-2222-4333-8444-555555555501", "name": "a b"}]})",
         "the name \"a b\" is no name"},
        {"module names differ in case only",
         R"({"name": "A", "modules": [{"id": "11111111-2222-4333-8444-555555555501", "name": "M"},
             {"id": "11111111-2222-4333-8444-555555555502", "name": "m"}]})",
         "common module 2: the name \"m\" is given twice"},
        {"methods not an array", module(R"(, "methods": {})"), "the member \"methods\" must be an array"},
        {"method member unknown", method(R"(, "returns": "1")"), "the member \"returns\" is not known"},
        {"method names differ in case only", module(R"(, "methods": [{"name": "F"}, {"name": "f"}])"),
         "method 2: the name \"f\" is given twice"},
        {"parameter names differ in case only", method(R"(, "parameters": [{"name": "X"}, {"name": "x"}])"),
         "parameter 2: the name \"x\" is given twice"},
        {"body malformed", method(R"(, "parameters": [{"name": "X"}], "body": "X * (2 +")"),
         "F: the member \"body\" at position 9: an operand was expected at the end"},
        {"body names no parameter", method(R"(, "parameters": [{"name": "X"}], "body": "X + Y")"),
         "the member \"body\" names \"Y\", which is no parameter"},
        {"default malformed", method(R"(, "parameters": [{"name": "X", "default": "1 +"}])"),
         "the member \"default\" at position 4"},
        {"default names a parameter", method(R"(, "parameters": [{"name": "X"}, {"name": "Y", "default": "X"}])"),
         "the default must not name \"X\""},
        {"assign to a parameter by value", method(R"(, "parameters": [{"name": "X"}], "assign": {"X": "1"})"),
         "stores into \"X\", which is no parameter by reference"},
        {"assign to no parameter", method(R"(, "assign": {"Z": "1"})"), "stores into \"Z\""},
        {"assign malformed",
         method(R"(, "parameters": [{"name": "X", "byReference": true}], "assign": {"X": "\"open"})"),
         "the member \"assign\" at position 1: the text has no closing quote"},
        {"directive unknown", method(R"(, "directive": "Everywhere")"),
         "the directive \"Everywhere\" is neither AtServer nor AtClient"},
        {"compatibility not a number", R"({"name": "A", "compatibilityVersion": "8.3"})",
         "the member \"compatibilityVersion\" must be a positive whole number"},
        {"variant negative", R"({"name": "A", "interfaceVariant": -8})", "the member \"interfaceVariant\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WString text;
        // The reader itself raises the exception, with the same code 7 for each fault, so a
        // description is refused before any module could be built from it.
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { parse(c.text); }, &text), 7);
        EXPECT_NE(text.find(WString::fromUtf8(c.mentions)), WString::npos) << text.toUtf8();
    }
}

// Guards the demo data against drifting from the ids and flags other tests rely on; the runtime
// tests look up Pricing and ClientUtilities by the ids listed here.
TEST(ModuleConfigurationTest, TheDemoDescribesItsModules) {
    const auto configuration =
        parseApplicationConfiguration(demoinfobase::configurationText(), demoinfobase::configurationPath());
    EXPECT_EQ(configuration->compatibilityVersion, 80309) << "weeks follow the regional settings from 80307 on";
    EXPECT_EQ(configuration->interfaceVariant, 8);
    const struct {
        Guid id;
        const char16_t* name;
        // The combinations differ on purpose: one client module, one server module that can be
        // called, one server module that cannot, and one for both sides.
        bool client, server, serverCall;
    } expected[] = {
        {core::guid("2f1a6c84-3b7e-4d15-9a02-c6e8d4b7f311"), u"ClientUtilities", true, false, false},
        {core::guid("8c3d5e27-61f4-4a9b-b0d8-7e2f9a14c562"), u"Pricing", false, true, true},
        {core::guid("c47b9f10-2e8a-4d63-85c1-09da3e6b7f24"), u"Ledger", false, true, false},
        {core::guid("5e90d2a3-7c16-4f48-a3b5-d81c6f0e9a37"), u"Shared", true, true, false},
    };
    // Checked first, since the loop would otherwise read past the end of a shorter module list.
    ASSERT_EQ(configuration->commonModules.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const host::CommonModuleDescription& module = configuration->commonModules[i];
        EXPECT_EQ(module.id, expected[i].id);
        EXPECT_EQ(module.name, expected[i].name);
        EXPECT_EQ(module.client, expected[i].client);
        EXPECT_EQ(module.server, expected[i].server);
        EXPECT_EQ(module.serverCall, expected[i].serverCall);
    }
}

}  // namespace
}  // namespace backend_test
