// The expressions of module methods: what they evaluate to, and how a
// malformed one or a failing evaluation is reported.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ModuleExpression.h"
#include "core/Exception.h"
#include "core/Value.h"

namespace backend_test {
namespace {

using backend::ModuleExpression;
using core::WString;

host::Value number(const char* text) { return host::Value(core::create_number_value(core::Numeric::fromString(WString::fromUtf8(text)))); }
host::Value text(const char16_t* value) { return host::Value(core::create_text_value(value)); }

// The parameters the cases read: Price 12.5, Quantity 3, Name "Ann", Code
// the text "42" (a text that spells a number stays a text), Nothing empty.
const std::map<WString, host::Value>& parameters() {
    // The keys are lower case because the lookup below lowers the name first; an entry with a
    // capital letter would never be found. Being static, the map outlives each evaluation, so
    // pointers into it stay valid.
    static const std::map<WString, host::Value> values = {
        {u"price", number("12.5")}, {u"quantity", number("3")}, {u"name", text(u"Ann")},
        {u"code", text(u"42")},     {u"nothing", host::Value()},
    };
    return values;
}

// Parses and evaluates in one go, so a fault of either step reaches the caller.
host::Value evaluate(std::u16string_view source) {
    return ModuleExpression(source).evaluate([](std::u16string_view name) -> const host::Value* {
        const auto it = parameters().find(WString(name).toLower());
        // Null means that there is no such parameter, which is an error. That differs from
        // Nothing, which is found and holds the empty value.
        return it == parameters().end() ? nullptr : &it->second;
    });
}

// "n:<canonical number>", "t:<text>" or "empty".
std::string shown(const host::Value& value) {
    // The order of the checks matters: the empty value first, then text, and what remains is taken
    // for a number. The prefix keeps the text 42 apart from the number 42.
    if (value.isEmpty()) return "empty";
    WString t;
    if (value.getText(t)) return "t:" + t.toUtf8();
    return "n:" + value.as<core::IValue>()->getNumber().toString();
}

// The description of the core::Exception the action raises; fails when none.
std::string fault(const std::function<void()>& action) {
    // An exception of another type is not caught here and fails the test through the framework.
    // When nothing is raised, the empty result makes the caller's search for the message fail as
    // well.
    try {
        action();
    } catch (const core::Exception& e) {
        return e.description().toUtf8();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

// A text on either side of + joins, so Code + 1 is "42" and "1", giving 421. Comparisons give 1 or
// 0 and bind weaker than arithmetic, as 1 + 1 = 2 shows. Values of different kinds are unequal, so
// Code = 42 gives 0. Round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
// Len(Price) counts the characters of "12.5", which are 4.
TEST(ModuleExpressionTest, ExpressionsGiveTheirValues) {
    const struct {
        const char16_t* source;
        const char* value;
    } cases[] = {
        {u"42", "n:42"},
        {u"0.10 + 0.2", "n:0.3"},
        {u"Price * Quantity", "n:37.5"},
        {u"price*QUANTITY", "n:37.5"},
        {u"2 + 3 * 4", "n:14"},
        {u"(2 + 3) * 4", "n:20"},
        {u"10 - 4 - 3", "n:3"},
        {u"100 / 8 / 5", "n:2.5"},
        {u"1 / 3", "n:0.33333333333333333333"},
        {u"-Price + 2", "n:-10.5"},
        {u"--2", "n:2"},
        {u"\"Hello, \" + Name", "t:Hello, Ann"},
        {u"\"say \"\"hi\"\"\"", "t:say \"hi\""},
        {u"\"Total: \" + Price * Quantity", "t:Total: 37.5"},
        {u"Quantity + \" pcs\"", "t:3 pcs"},
        {u"Code + 1", "t:421"},
        {u"true + TRUE + false", "n:2"},
        {u"Price = 12.50", "n:1"},
        {u"Price <> 12.5", "n:0"},
        {u"Code = 42", "n:0"},
        {u"Nothing = Nothing", "n:1"},
        {u"Nothing = 0", "n:0"},
        {u"Nothing <> \"\"", "n:1"},
        {u"Name < \"Bob\"", "n:1"},
        {u"Quantity >= 3", "n:1"},
        {u"Quantity <= 2", "n:0"},
        {u"1 + 1 = 2", "n:1"},
        {u"Upper(Name) + Lower(\"XY\")", "t:ANNxy"},
        {u"Len(Name + \"!\")", "n:4"},
        {u"Len(Price)", "n:4"},
        {u"Round(2.5)", "n:3"},
        {u"Round(-2.5)", "n:-3"},
        {u"Round(1 / 3, 4)", "n:0.3333"},
        {u"round(Price * 1.005, 1)", "n:12.6"},
        {u"Nothing", "empty"},
        {u"  Name  ", "t:Ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.source).toUtf8());
        EXPECT_EQ(shown(evaluate(c.source)), c.value);
    }
}

// Callers use this list to check an expression against the parameters of its method. The first
// spelling is kept, so the later "amount" adds nothing, and the function name Upper is not a name
// that is read.
TEST(ModuleExpressionTest, TheNamesReadAreListedOnceInTheirOrder) {
    const ModuleExpression expression(u"Amount * Rate / 100 + amount + Upper(Name)");
    ASSERT_EQ(expression.names().size(), 3u);
    EXPECT_EQ(expression.names()[0], u"Amount");
    EXPECT_EQ(expression.names()[1], u"Rate");
    EXPECT_EQ(expression.names()[2], u"Name");
    EXPECT_TRUE(ModuleExpression(u"\"x\" + 1").names().empty());
}

// Builds the long sources for the limits on nesting, digits and length.
std::u16string repeated(std::u16string_view part, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// The position is where parsing stopped, counted from 1, except that an open text is reported at
// its opening quote and an unknown function or a wrong argument count at the function's name. The
// nesting limit also covers a flat chain: 200 additions without a single parenthesis are refused.
TEST(ModuleExpressionTest, MalformedExpressionsAreRefusedWithTheirPosition) {
    const struct {
        std::u16string source;
        const char* mentions;
    } cases[] = {
        {u"", "at position 1: the expression is empty"},
        {u"1 +", "at position 4: an operand was expected at the end"},
        {u"(1 + 2", "at position 7: \")\" was expected"},
        {u"1 2", "at position 3: an operator or the end was expected"},
        {u"\"open", "at position 1: the text has no closing quote"},
        {u"2 * ?", "at position 5: an operand was expected"},
        {u"1.", "at position 3: a digit was expected"},
        {u"12abc", "at position 3: a number must not run into a name"},
        {u"Missing(1)", "at position 1: there is no function Missing"},
        {u"Round()", "at position 1: the function Round does not take 0 arguments"},
        {u"Len(1, 2)", "does not take 2 arguments"},
        {u"1 + " + repeated(u"(", 200) + u"1" + repeated(u")", 200), "nested too deeply"},
        {repeated(u"-", 300) + u"1", "nested too deeply"},
        {repeated(u"1", 39), "more than 38 digits"},
        {u"1" + repeated(u" + 1", 200), "nested too deeply"},
        {std::u16string(ModuleExpression::kMaxLength + 1, u' ') + u"1", "longer than 4096 characters"},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters because some sources are hundreds or thousands of characters long.
        SCOPED_TRACE(WString(c.source.substr(0, 40)).toUtf8());
        // Construction alone must raise; nothing is evaluated here.
        const std::string text = fault([&] { ModuleExpression{c.source}; });
        EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    }
}

// These sources are well formed and fail on their values. With Quantity 3 the divisor becomes 0,
// and position 7 is that of the division sign. In the last case the literal still keeps to the 38
// digits allowed, and it is the product that no longer fits.
TEST(ModuleExpressionTest, FailedEvaluationsRaiseAClearException) {
    const struct {
        const char16_t* source;
        const char* mentions;
    } cases[] = {
        {u"Price / (Quantity - 3)", "at position 7: division by zero"},
        {u"Name - 1", "- cannot be applied to a text and a number"},
        {u"Name * Quantity", "* cannot be applied to a text and a number"},
        {u"-Name", "- cannot be applied to a text"},
        {u"Nothing + 1", "+ cannot be applied to the empty value and a number"},
        {u"Nothing + \"x\"", "+ cannot be applied to the empty value and a text"},
        {u"Name < 3", "< cannot compare a text with a number"},
        {u"Unknown + 1", "at position 1: there is no parameter Unknown"},
        {u"Round(Name)", "Round takes a number"},
        {u"Round(1, 0.5)", "the digits of Round must be a whole number"},
        {u"Round(1, 21)", "the digits of Round must be a whole number"},
        {u"Upper(Nothing)", "Upper cannot be applied to the empty value"},
        {u"99999999999999999999999999999999999999 * 10", "the number is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.source).toUtf8());
        const std::string text = fault([&] { evaluate(c.source); });
        EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    }
}

// Each operand is within the bound, and joined they exceed it: half the bound plus one, taken
// twice, is at least one character too many.
TEST(ModuleExpressionTest, ATextCannotGrowBeyondItsBound) {
    host::Value big(core::create_text_value(WString(ModuleExpression::kMaxTextLength / 2 + 1, u'a')));
    const ModuleExpression expression(u"Big + Big");
    const std::string text = fault([&] {
        // Both names resolve to the same value, which has to live until the evaluation is over
        // because just its address is handed out.
        expression.evaluate([&](std::u16string_view) -> const host::Value* { return &big; });
    });
    EXPECT_NE(text.find("the text is too long"), std::string::npos) << text;
}

TEST(ModuleExpressionTest, NamesOfTheLanguageAreKnown) {
    // Letters are not limited to Latin ones, and an underscore may come first.
    for (const char16_t* name : {u"Price", u"_x1", u"Цена", u"a_b_2"}) EXPECT_TRUE(ModuleExpression::isName(name)) << WString(name).toUtf8();
    // True and false are refused in whatever case, since an expression reads them as the values 1
    // and 0 and a parameter of that name could not be reached.
    for (const char16_t* name : {u"", u"1a", u"a-b", u"a b", u"True", u"false"})
        EXPECT_FALSE(ModuleExpression::isName(name)) << WString(name).toUtf8();
}

}  // namespace
}  // namespace backend_test
