// An expression of a module method: parsed once, evaluated over the values
// of named parameters. Values are host::Value: numbers and texts (core::IValue)
// and the empty value.
//
// The language:
//   literals      decimal numbers (12, 0.5), texts in double quotes ("say ""hi""":
//                 a doubled quote stands for one), true and false (the numbers 1 and 0)
//   names         parameters of the method (letters, digits and '_', not
//                 starting with a digit; letter case does not matter)
//   operators     unary -, then * /, then + -, then = <> < > <= >= (each
//                 level left to right; comparisons give 1 or 0), parentheses
//   functions     Upper(t), Lower(t), Len(t) (a number counts as its text),
//                 Round(n[, digits]) (half away from zero, digits 0 to 20);
//                 function names do not depend on letter case either
// + of two numbers adds; + with a text on either side joins the texts (a
// number as its canonical text). = and <> compare values of any kind (values
// of different kinds, the empty value among them, are not equal); < > <= >=
// compare two numbers or two texts. Numbers are decimal: results keep up to
// 20 fractional digits and stay below 10^38 in magnitude.
// Faults (syntax at parse time; division by zero, wrong kinds, bounds at
// evaluation) raise core::Exception with a text that says what and where.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/Strings.h"
#include "host/Desktop.h"

namespace backend {

using core::WString;

class ModuleExpression {
public:
    // Bounds of an expression's text, of its nesting and of a text it makes.
    static constexpr std::size_t kMaxLength = 4096;
    static constexpr std::size_t kMaxDepth = 128;  // the height of its tree
    static constexpr std::size_t kMaxTextLength = 1 << 20;

    // Parses the text; a malformed one raises core::Exception naming the
    // position (1 for the first character) and the fault.
    explicit ModuleExpression(std::u16string_view text);

    // Whether the text is a name the language takes for a parameter or a
    // method: letters, digits and '_', not starting with a digit, neither
    // true nor false.
    static bool isName(std::u16string_view text);

    // The parameter names the expression reads, each once, in their first order.
    const std::vector<WString>& names() const { return names_; }
    const WString& text() const { return text_; }

    // The value of a name; null when there is no such name.
    using Lookup = std::function<const host::Value*(std::u16string_view name)>;
    host::Value evaluate(const Lookup& lookup) const;

private:
    enum class Kind : std::uint8_t { Number, Text, Name, Negate, Binary, Call };
    struct Node {
        Kind kind = Kind::Number;
        char16_t op = 0;  // Binary: '+', '-', '*', '/', '=', '#' (<>), '<', '>', 'l' (<=), 'g' (>=)
        WString text;     // a number's digits, a text, a name, a function's name
        std::vector<std::size_t> children;
        std::size_t position = 0;
        std::size_t height = 1;
    };
    class Parser;
    class Evaluator;

    WString text_;
    std::vector<Node> nodes_;
    std::size_t root_ = 0;
    std::vector<WString> names_;
};

}  // namespace backend
