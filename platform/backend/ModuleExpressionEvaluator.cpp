// The module expression evaluator as a process service, for the runtime's
// services that evaluate client expressions.
#include "ModuleExpression.h"
#include "coreqx/Counted.h"
#include "host/ModuleExpressions.h"

namespace backend {

namespace {

class ModuleExpressionEvaluator final : public core::Counted<host::IModuleExpressionEvaluator> {
public:
    std::vector<WString> namesOf(const WString& expression) override { return ModuleExpression(expression).names(); }
    host::Value evaluate(const WString& expression, const Lookup& lookup) override {
        return ModuleExpression(expression).evaluate(lookup);
    }
};

}  // namespace

core::Result createModuleExpressionEvaluator(core::IUnknown* outer, const core::Guid& iid, void** out) {
    return core::createInstanceOf<ModuleExpressionEvaluator>(outer, iid, out);
}

}  // namespace backend
