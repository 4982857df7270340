// The module expression evaluator of the back end (a process service): the
// language of the configuration's module methods (literals, operators,
// functions) over named values.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Strings.h"
#include "host/Desktop.h"

namespace host {

struct IModuleExpressionEvaluator : core::IUnknown {
    static constexpr Guid iid = core::guid("4A1C7E35-9B28-4D60-8F13-E5B92C0D7A46");
    static constexpr Guid clsid = core::guid("D83F0B62-7A45-4E19-B6C2-19E4F7A05D38");
    // The names an expression reads, each once; a text that does not parse
    // raises core::Exception.
    virtual std::vector<core::WString> namesOf(const core::WString& expression) = 0;
    // The value of a name; null when there is no such name.
    using Lookup = std::function<const Value*(std::u16string_view name)>;
    // The expression's value; faults raise core::Exception.
    virtual Value evaluate(const core::WString& expression, const Lookup& lookup) = 0;
};

}  // namespace host
