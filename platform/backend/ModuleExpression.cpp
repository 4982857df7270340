// The parser (recursive descent, one function per precedence level) and the
// evaluator of module expressions. Numbers are computed as decimal floating
// values of 50 digits (Boost.Multiprecision), so that decimal fractions add
// and multiply exactly.
#include "ModuleExpression.h"

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <algorithm>
#include <string>

#include "core/Exception.h"
#include "core/Numeric.h"
#include "core/Value.h"

namespace backend {

namespace {

using Decimal = boost::multiprecision::cpp_dec_float_50;

// Parser turns the text into a tree kept as a flat vector of nodes, where children are named by
// index and stored before their parent; Evaluator walks it recursively from the root. Parsing
// fills the expression's nodes, names and root, and evaluation only reads them, so one parsed
// expression can be evaluated again with another lookup. Values travel as Operand: a parameter is
// converted from host::Value when its name is reached, and the result is converted back once at
// the end. Each node keeps its one-based position for the faults of both stages.
constexpr int kFractionDigits = 20;
constexpr int kMaxRoundDigits = 20;
constexpr std::size_t kMaxNumberDigits = 38;
const Decimal& numberLimit() {
    // Given as a string because the double 1e38 is not exactly 10^38.
    static const Decimal limit("1e38");
    return limit;
}

[[noreturn]] void fault(std::size_t position, const std::string& what) {
    throw core::Exception(WString::fromUtf8("at position " + std::to_string(position) + ": " + what));
}

// Every code unit from 0x80 up counts, so Cyrillic names work without a table of letters; a
// no-break space (U+00A0) is therefore part of a name and not a blank.
bool isNameStart(char16_t c) { return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The built-in functions: name and the counts of arguments they take.
struct Function {
    std::u16string_view name;
    std::size_t least, most;
};
// A function added here also needs its branch in Evaluator::call, which compares with these exact
// spellings and treats a name it does not test for as Len.
constexpr Function kFunctions[] = {
    {u"Upper", 1, 1},
    {u"Lower", 1, 1},
    {u"Len", 1, 1},
    {u"Round", 1, 2},
};
const Function* findFunction(std::u16string_view name) {
    for (const Function& f : kFunctions)
        if (core::compareNoCase(f.name, name) == 0) return &f;
    return nullptr;
}

// A value during evaluation.
struct Operand {
    // The kind tells which of the two members below holds the value; the other stays at its
    // default.
    enum class Kind { Empty, Number, Text } kind = Kind::Empty;
    Decimal number;
    WString text;
};

const char* kindName(Operand::Kind kind) {
    switch (kind) {
        case Operand::Kind::Empty: return "the empty value";
        case Operand::Kind::Number: return "a number";
        case Operand::Kind::Text: return "a text";
    }
    return "";
}

// Literals, parameters and each arithmetic result pass through here, so a step that reaches 10^38
// in magnitude faults even if a later step would bring the value back down.
Operand numberOperand(Decimal value, std::size_t position) {
    if (abs(value) >= numberLimit()) fault(position, "the number is out of range");
    return Operand{Operand::Kind::Number, std::move(value), {}};
}

Operand textOperand(WString text, std::size_t position) {
    if (text.size() > ModuleExpression::kMaxTextLength) fault(position, "the text is too long");
    return Operand{Operand::Kind::Text, {}, std::move(text)};
}

// Rounds to 20 fractional digits, in fixed notation so that no exponent appears in the text. Steps
// in between keep their full precision: 1/3*3 is computed as a long run of nines and becomes 1
// here, whereas rounding after the division would have left 0.99999999999999999999.
core::Numeric toNumeric(const Decimal& value) {
    return core::Numeric::fromString(WString::fromUtf8(value.str(kFractionDigits, std::ios_base::fixed)));
}

// A number's canonical text (no trailing fraction zeros).
WString numberText(const Decimal& value) { return WString::fromUtf8(toNumeric(value).toString()); }

// Texts are values stored as "text"; every other simple value is a number.
Operand fromValue(const host::Value& value, std::size_t position) {
    if (value.isEmpty()) return {};
    const core::ComPtr<core::IValue> simple = value.as<core::IValue>();
    if (!simple) fault(position, "a value of this type cannot be used in an expression");
    WString text;
    // Text is tried first, so a value stored as text stays a text even when it looks like a
    // number.
    if (value.getText(text)) return textOperand(std::move(text), position);
    return numberOperand(Decimal(simple->getNumber().toString()), position);
}

host::Value toValue(const Operand& operand) {
    switch (operand.kind) {
        case Operand::Kind::Empty: return {};
        case Operand::Kind::Number: return host::Value(core::create_number_value(toNumeric(operand.number)));
        case Operand::Kind::Text: return host::Value(core::create_text_value(operand.text));
    }
    return {};
}

// A comparison's result is an ordinary number, so (2>1)+1 gives 2.
Operand truth(bool value) { return Operand{Operand::Kind::Number, Decimal(value ? 1 : 0), {}}; }

}  // namespace

// Each level calls the next tighter one, from comparison down to primary, which returns to
// comparison for parentheses and arguments. The methods return the index of the node they made; a
// fault leaves by exception and abandons the parse.
class ModuleExpression::Parser {
public:
    Parser(ModuleExpression& expression) : e_(expression), s_(expression.text_) {}

    void run() {
        if (s_.size() > kMaxLength)
            fault(kMaxLength + 1, "the expression is longer than " + std::to_string(kMaxLength) + " characters");
        skipBlanks();
        if (at_ == s_.size()) fault(1, "the expression is empty");
        e_.root_ = comparison();
        skipBlanks();
        // Whatever the top level could not consume is an error: for "1 2" the tree is complete
        // after the 1, and the fault names position 3.
        if (at_ != s_.size()) fault(at_ + 1, "an operator or the end was expected");
    }

private:
    // The height of the tree stays within kMaxDepth, so that evaluating it
    // recurses no deeper than that.
    std::size_t add(Node node) {
        // Children must already be in the vector, since their heights are read here. This bound
        // also covers chains, which level() builds in a loop without nesting the parser: 1+1+...
        // has height 128 with 128 terms, and a 129th term faults.
        for (std::size_t child : node.children) node.height = std::max(node.height, e_.nodes_[child].height + 1);
        if (node.height > kMaxDepth) fault(node.position, "the expression is nested too deeply");
        e_.nodes_.push_back(std::move(node));
        return e_.nodes_.size() - 1;
    }
    std::size_t binary(char16_t op, std::size_t left, std::size_t right, std::size_t position) {
        return add(Node{Kind::Binary, op, {}, {left, right}, position});
    }

    void skipBlanks() {
        while (at_ < s_.size() && isBlank(s_[at_])) ++at_;
    }
    // Takes the operator when it comes next.
    bool take(std::u16string_view op) {
        skipBlanks();
        // The position never passes the end, so compare does not throw, and an operator cut off by
        // the end is merely unequal. Blanks are skipped before an operator but not inside it: "<
        // =" is not "<=".
        if (s_.compare(at_, op.size(), op) != 0) return false;
        at_ += op.size();
        return true;
    }

    // An operator of a level: its text and its code in the tree.
    struct Operator {
        std::u16string_view text;
        char16_t code;
    };
    // One level of operators applied left to right over operands of the
    // next level. A longer operator is listed before its prefix.
    template <std::size_t N>
    std::size_t level(const Operator (&operators)[N], std::size_t (Parser::*next)()) {
        // The tree so far becomes the left child of each new operator: 10-4-3 is built as (10-4)-3
        // and gives 3.
        std::size_t left = (this->*next)();
        for (;;) {
            skipBlanks();
            // Taken after the blanks and before the operator, so that a fault in applying it
            // points at the operator itself.
            const std::size_t position = at_ + 1;
            const Operator* found = nullptr;
            // Once one operator has matched, the rest must not be tried, because take() would
            // consume a further one from the text.
            for (const Operator& op : operators)
                if (!found && take(op.text)) found = &op;
            if (!found) return left;
            left = binary(found->code, left, (this->*next)(), position);
        }
    }
    std::size_t comparison() {
        // With "<" listed before "<=", the "=" would be left over and fail as the start of an
        // operand. Chained comparisons use the earlier result: 3>2>1 is (3>2)>1, that is 1>1, and
        // gives 0.
        static constexpr Operator kOperators[] = {{u"<>", u'#'}, {u"<=", u'l'}, {u">=", u'g'},
                                                  {u"=", u'='},  {u"<", u'<'},  {u">", u'>'}};
        return level(kOperators, &Parser::additive);
    }
    std::size_t additive() {
        static constexpr Operator kOperators[] = {{u"+", u'+'}, {u"-", u'-'}};
        return level(kOperators, &Parser::term);
    }
    std::size_t term() {
        static constexpr Operator kOperators[] = {{u"*", u'*'}, {u"/", u'/'}};
        return level(kOperators, &Parser::unary);
    }
    std::size_t unary() {
        skipBlanks();
        const std::size_t position = at_ + 1;
        // Parentheses, calls and signs nest the parser's own calls: bounded too.
        if (++nesting_ > kMaxDepth) fault(position, "the expression is nested too deeply");
        // Gives the level back on return, so that only open levels count and operands side by side
        // do not add up.
        struct Leave {
            std::size_t& n;
            ~Leave() { --n; }
        } leave{nesting_};
        if (take(u"-")) {
            // Calls itself and not primary(), so signs may repeat: --2 gives 2, and 2--3 is
            // 2-(-3), which gives 5. The sign binds tighter than the operators of two operands.
            const std::size_t operand = unary();
            return add(Node{Kind::Negate, 0, {}, {operand}, position});
        }
        return primary();
    }
    std::size_t primary() {
        skipBlanks();
        const std::size_t position = at_ + 1;
        if (at_ == s_.size()) fault(position, "an operand was expected at the end");
        const char16_t c = s_[at_];
        if (c == u'(') {
            ++at_;
            const std::size_t inner = comparison();
            if (!take(u")")) fault(at_ + 1, "\")\" was expected");
            // The inner node is returned as it is; the grouping survives only in the shape of the
            // tree.
            return inner;
        }
        if (isDigit(c)) return number(position);
        if (c == u'"') return text(position);
        if (isNameStart(c)) return name(position);
        fault(position, "an operand was expected");
    }
    std::size_t number(std::size_t position) {
        const std::size_t start = at_;
        // Digits on both sides of the point count together, so a literal of at most 38 digits
        // stays below 10^38 and passes the range check at evaluation.
        std::size_t digits = 0;
        while (at_ < s_.size() && isDigit(s_[at_])) ++at_, ++digits;
        if (at_ < s_.size() && s_[at_] == u'.') {
            ++at_;
            // A point needs digits on both sides: "1." faults here, and ".5" is refused by
            // primary(), where no operand starts with a point.
            if (at_ == s_.size() || !isDigit(s_[at_])) fault(at_ + 1, "a digit was expected after \".\"");
            while (at_ < s_.size() && isDigit(s_[at_])) ++at_, ++digits;
        }
        if (digits > kMaxNumberDigits) fault(position, "the number has more than 38 digits");
        if (at_ < s_.size() && isNameStart(s_[at_])) fault(at_ + 1, "a number must not run into a name");
        return add(Node{Kind::Number, 0, WString(s_.substr(start, at_ - start)), {}, position});
    }
    std::size_t text(std::size_t position) {
        WString value;
        ++at_;
        for (;;) {
            // Reports the opening quote, since the end of the text would not show which quote was
            // left open.
            if (at_ == s_.size()) fault(position, "the text has no closing quote");
            if (s_[at_] == u'"') {
                // A quote closes the text unless another follows at once. "a""b" yields a"b, and
                // "" is the empty text, because its second quote has no third after it.
                if (at_ + 1 < s_.size() && s_[at_ + 1] == u'"') {
                    value.push_back(u'"');
                    at_ += 2;
                    continue;
                }
                ++at_;
                break;
            }
            value.push_back(s_[at_++]);
        }
        return add(Node{Kind::Text, 0, std::move(value), {}, position});
    }
    std::size_t name(std::size_t position) {
        const std::size_t start = at_;
        while (at_ < s_.size() && (isNameStart(s_[at_]) || isDigit(s_[at_]))) ++at_;
        WString word(s_.substr(start, at_ - start));
        skipBlanks();
        // The parenthesis alone makes a word a call, even after blanks and before true and false
        // are considered: true(1) faults as an unknown function, and a parameter may be named Len.
        if (at_ < s_.size() && s_[at_] == u'(') return call(std::move(word), position);
        if (word.equalsNoCase(u"true")) return add(Node{Kind::Number, 0, u"1", {}, position});
        if (word.equalsNoCase(u"false")) return add(Node{Kind::Number, 0, u"0", {}, position});
        bool known = false;
        // Both a and A give one entry, in the spelling met first. The node keeps the spelling of
        // its own occurrence and the lookup receives that one, so the lookup has to disregard
        // letter case itself.
        for (const WString& n : e_.names_) known = known || n.equalsNoCase(word);
        if (!known) e_.names_.push_back(word);
        return add(Node{Kind::Name, 0, std::move(word), {}, position});
    }
    std::size_t call(WString function, std::size_t position) {
        const Function* found = findFunction(function);
        if (!found) fault(position, "there is no function " + function.toUtf8());
        ++at_;  // (
        std::vector<std::size_t> arguments;
        // An empty pair of parentheses gives no arguments and is then refused by the count check,
        // as each function in the table needs at least one.
        if (!take(u")")) {
            do arguments.push_back(comparison());
            while (take(u","));
            if (!take(u")")) fault(at_ + 1, "\",\" or \")\" was expected");
        }
        if (arguments.size() < found->least || arguments.size() > found->most)
            fault(position, "the function " + WString(found->name).toUtf8() + " does not take " +
                                std::to_string(arguments.size()) + " arguments");
        // Stores the table's spelling and not the one written, so that ROUND(x) reaches the
        // evaluator as "Round".
        return add(Node{Kind::Call, 0, WString(found->name), std::move(arguments), position});
    }

    ModuleExpression& e_;
    std::u16string_view s_;
    std::size_t at_ = 0;
    std::size_t nesting_ = 0;
};

// Holds references to the expression and the lookup, so both must outlive it; evaluate() keeps it
// just for the one call.
class ModuleExpression::Evaluator {
public:
    Evaluator(const ModuleExpression& expression, const Lookup& lookup) : e_(expression), lookup_(lookup) {}

    // Computes a node from its children's operands. The recursion is bounded by the tree height
    // that add() enforced.
    Operand run(std::size_t index) const {
        const Node& node = e_.nodes_[index];
        switch (node.kind) {
            case Kind::Number: return numberOperand(Decimal(node.text.toUtf8()), node.position);
            case Kind::Text: return textOperand(node.text, node.position);
            case Kind::Name: {
                // An empty lookup is allowed: constant expressions still evaluate, and any name
                // faults as an unknown parameter.
                const host::Value* value = lookup_ ? lookup_(node.text) : nullptr;
                if (!value) fault(node.position, "there is no parameter " + node.text.toUtf8());
                return fromValue(*value, node.position);
            }
            case Kind::Negate: {
                Operand operand = run(node.children[0]);
                if (operand.kind != Operand::Kind::Number)
                    fault(node.position, std::string("- cannot be applied to ") + kindName(operand.kind));
                return numberOperand(-operand.number, node.position);
            }
            // Both sides are computed before the operator is looked at. C++ leaves their order
            // open, so when both would fault, either fault may be the one reported.
            case Kind::Binary: return binary(node, run(node.children[0]), run(node.children[1]));
            case Kind::Call: return call(node);
        }
        fault(node.position, "the expression is malformed");
    }

private:
    static Operand binary(const Node& node, const Operand& left, const Operand& right) {
        using K = Operand::Kind;
        const std::size_t at = node.position;
        // Equality comes before the kind checks because it accepts any pair of kinds: 1="1" gives
        // 0, and two empty values are equal.
        if (node.op == u'=' || node.op == u'#') {
            bool equal = left.kind == right.kind;
            if (equal && left.kind == K::Number) equal = left.number == right.number;
            if (equal && left.kind == K::Text) equal = left.text == right.text;
            return truth(node.op == u'=' ? equal : !equal);
        }
        // One text is enough to join, and the left-to-right order decides what is added first:
        // 1+2+"a" gives "3a", while "a"+1+2 gives "a12". The empty value does not join; it falls
        // through to the arithmetic kind check and faults there.
        if (node.op == u'+' && (left.kind == K::Text || right.kind == K::Text) && left.kind != K::Empty &&
            right.kind != K::Empty) {
            const WString a = left.kind == K::Text ? left.text : numberText(left.number);
            const WString b = right.kind == K::Text ? right.text : numberText(right.number);
            // Checked on the sizes, so that an oversized text is refused before it is built.
            if (a.size() + b.size() > kMaxTextLength) fault(at, "the text is too long");
            return textOperand(a + b, at);
        }
        const std::string symbol = operatorText(node.op);
        if (node.op == u'<' || node.op == u'>' || node.op == u'l' || node.op == u'g') {
            // Numbers and texts are both reduced to -1, 0 or 1, so the four operators share one
            // switch.
            int order = 0;
            if (left.kind == K::Number && right.kind == K::Number)
                order = left.number < right.number ? -1 : (left.number > right.number ? 1 : 0);
            else if (left.kind == K::Text && right.kind == K::Text)
                order = left.text.compare(right.text) < 0 ? -1 : (left.text == right.text ? 0 : 1);
            else
                fault(at, symbol + " cannot compare " + kindName(left.kind) + " with " + kindName(right.kind));
            switch (node.op) {
                case u'<': return truth(order < 0);
                case u'>': return truth(order > 0);
                case u'l': return truth(order <= 0);
                default: return truth(order >= 0);
            }
        }
        if (left.kind != K::Number || right.kind != K::Number)
            fault(at, symbol + " cannot be applied to " + kindName(left.kind) + " and " + kindName(right.kind));
        switch (node.op) {
            case u'+': return numberOperand(left.number + right.number, at);
            case u'-': return numberOperand(left.number - right.number, at);
            case u'*': return numberOperand(left.number * right.number, at);
            default:
                // The default branch is "/", the one operator still left here; the divisor is
                // tested first so that the fault names the real cause.
                if (right.number == 0) fault(at, "division by zero");
                return numberOperand(left.number / right.number, at);
        }
    }

    static std::string operatorText(char16_t op) {
        switch (op) {
            case u'#': return "<>";
            case u'l': return "<=";
            case u'g': return ">=";
            default: return std::string(1, static_cast<char>(op));
        }
    }

    Operand call(const Node& node) const {
        std::vector<Operand> arguments;
        for (std::size_t child : node.children) arguments.push_back(run(child));
        const std::size_t at = node.position;
        const std::string name = node.text.toUtf8();
        if (name == "Round") {
            if (arguments[0].kind != Operand::Kind::Number) fault(at, "Round takes a number");
            int digits = 0;
            if (arguments.size() > 1) {
                const Operand& d = arguments[1];
                // The whole-number and range tests come before the conversion to int, so that the
                // conversion neither drops a fraction nor overflows.
                if (d.kind != Operand::Kind::Number || d.number != trunc(d.number) || d.number < 0 ||
                    d.number > kMaxRoundDigits)
                    fault(at, "the digits of Round must be a whole number from 0 to " + std::to_string(kMaxRoundDigits));
                digits = d.number.convert_to<int>();
            }
            const Decimal scale = pow(Decimal(10), digits);
            // Shifts the wanted digits before the point, rounds and shifts back: Round(2.345, 2)
            // goes through 234.5 and 235 to 2.35. The tie is exact because the arithmetic is
            // decimal; Round(-2.5) gives -3. The range limit applies to the result, not to the
            // scaled product.
            return numberOperand(round(arguments[0].number * scale) / scale, at);
        }
        // The text functions take a text, or a number as its canonical text.
        const Operand& argument = arguments[0];
        if (argument.kind == Operand::Kind::Empty) fault(at, name + " cannot be applied to the empty value");
        // A number is taken in its canonical form, not as it was written: Len(12.50) sees 12.5 and
        // gives 4.
        const WString text = argument.kind == Operand::Kind::Text ? argument.text : numberText(argument.number);
        if (name == "Upper") return textOperand(text.toUpper(), at);
        if (name == "Lower") return textOperand(text.toLower(), at);
        return numberOperand(Decimal(static_cast<std::uint64_t>(text.size())), at);
    }

    const ModuleExpression& e_;
    const Lookup& lookup_;
};

// Follows the same character rules as Parser::name(). Words that the parser turns into numbers are
// refused in any letter case, since a parameter with such a name could not be read; function names
// are accepted.
bool ModuleExpression::isName(std::u16string_view text) {
    if (text.empty() || !isNameStart(text[0])) return false;
    for (char16_t c : text)
        if (!isNameStart(c) && !isDigit(c)) return false;
    return core::compareNoCase(text, u"true") != 0 && core::compareNoCase(text, u"false") != 0;
}

// The text is copied into the member first, because the parser works on a view of that copy. A
// fault leaves the constructor, so no half-parsed expression exists.
ModuleExpression::ModuleExpression(std::u16string_view text) : text_(text) { Parser(*this).run(); }

// The rounding to 20 fractional digits for a number result happens here, in toValue, after the
// whole tree is computed.
host::Value ModuleExpression::evaluate(const Lookup& lookup) const {
    return toValue(Evaluator(*this, lookup).run(root_));
}

}  // namespace backend
