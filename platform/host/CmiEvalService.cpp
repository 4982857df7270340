// Client expressions of the command interface, evaluated with the back
// end's module expression evaluator over the session values of the owner
// infobase context: UserName and UserFullName (the seance's user),
// SessionLanguage, ClientKind. Any other name, and a text that does not
// parse, raise core::Exception: the expression is not available.
// The values are read when the context is made, so a context belongs to
// one seance.
#include <utility>

#include "CmiServices.h"
#include "PlatformServices.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/InfoBase.h"
#include "host/ModuleExpressions.h"

namespace host {

namespace {

// Evaluates client expressions over four session values that are read once. CmiEvalService reads
// them from the owner context into a list, the factory it makes holds that list, and the contexts
// the factory creates share it without copying. To evaluate, a context asks the evaluator for the
// names in the expression, refuses the expression if one is unknown, and then has it evaluated
// with find as the lookup.
constexpr std::u16string_view kClientKind = u"WebClient";

Value textValue(const WString& text) { return Value(ComPtr<core::IUnknown>(core::create_text_value(text).get())); }

using SessionValues = std::vector<std::pair<WString, Value>>;

// All four names are present even without an owner: the user texts are then those of a fresh
// record and the language is "en". An expression that uses them is therefore still accepted.
SessionValues sessionValuesOf(IInfoBaseContext* owner) {
    ContextInfoRecord record;
    WString language = u"en";
    if (owner) {
        owner->getContextInfo(record);
        owner->getLanguageSetting(language);
    }
    return {{u"UserName", textValue(record.text1)},
            {u"UserFullName", textValue(record.text2)},
            {u"SessionLanguage", textValue(language)},
            {u"ClientKind", textValue(WString(kClientKind))}};
}

[[noreturn]] void notAvailable(const WString& expression, const WString& reason) {
    throw core::Exception(u"The expression \"" + expression + u"\" is not available: " + reason);
}

class CmiEvaluationContext final : public core::Counted<ICmiEvaluationContext> {
public:
    explicit CmiEvaluationContext(std::shared_ptr<const SessionValues> values) : values_(std::move(values)) {}

    void evaluate(const WString& expression, Value& value, std::vector<ComPtr<core::IUnknown>>&) override {
        auto* evaluator = core::queryService<IModuleExpressionEvaluator>();
        if (!evaluator) throw core::Exception(u"The module expression evaluator is not available");
        std::vector<WString> names;
        // Only the reading of the names is wrapped, so a text that does not parse is reported
        // together with the expression. Exceptions from the evaluation itself pass on unchanged.
        try {
            names = evaluator->namesOf(expression);
        } catch (const core::Exception& e) {
            notAvailable(expression, e.description());
        }
        // Checked before evaluating, so that the message can tell which name is unknown and the
        // lookup below has a value for each name found in the expression.
        for (const WString& name : names)
            if (!find(name)) notAvailable(expression, u"the name " + name + u" is unknown");
        value = evaluator->evaluate(expression, [this](std::u16string_view name) { return find(name); });
    }

private:
    const Value* find(std::u16string_view name) const {
        // The returned pointer leads into the shared list. It stays valid because the list is
        // const and is held by this context for as long as the context lives.
        for (const auto& [known, value] : *values_)
            if (known.equalsNoCase(name)) return &value;
        return nullptr;
    }

    const std::shared_ptr<const SessionValues> values_;
};

class CmiEvaluatorFactory final : public core::Counted<ICmiEvaluatorFactory> {
public:
    explicit CmiEvaluatorFactory(std::shared_ptr<const SessionValues> values) : values_(std::move(values)) {}
    ComPtr<ICmiEvaluationContext> createEvaluator(const std::vector<ComPtr<core::IUnknown>>&) override {
        return core::makeObject<CmiEvaluationContext, ICmiEvaluationContext>(values_);
    }

private:
    const std::shared_ptr<const SessionValues> values_;
};

class CmiEvalService final : public core::Counted<ICmiEvalService> {
public:
    void createEvaluationContext(ComPtr<ICmiEvaluatorFactory>& made, const NameSetsRecord&,
                                 const std::vector<ComPtr<core::IUnknown>>&, bool, bool, bool,
                                 IInfoBaseContext* owner) override {
        // The list is frozen here: if the owner's language changes later, contexts from this
        // factory go on giving the old one, and a new factory has to be made to see the change.
        made = core::makeObject<CmiEvaluatorFactory, ICmiEvaluatorFactory>(
            std::make_shared<const SessionValues>(sessionValuesOf(owner)));
    }
};

}  // namespace

core::Result createCmiEvalService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<CmiEvalService>(outer, iid, out);
}

}  // namespace host
