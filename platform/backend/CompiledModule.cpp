// The runtime of a built common module.
#include "CompiledModule.h"

#include "core/Exception.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

// The position of the parameter of the name (letter case aside); none when
// the method has no such parameter.
std::optional<std::size_t> parameterIndex(const ModuleMethodDescription& method, std::u16string_view name) {
    // The first match wins when names differ only in letter case.
    for (std::size_t i = 0; i < method.parameters.size(); ++i)
        if (method.parameters[i].name.equalsNoCase(name)) return i;
    return std::nullopt;
}

}  // namespace

bool CompiledModule::isBuilt(const WString& directive, const host::CompactStringSet& leftOut,
                             const host::CompactStringSet& built) {
    if (directive.empty()) return true;
    // leftOut wins: a directive found in both sets is not built.
    return built.contains(directive) && !leftOut.contains(directive);
}

// The description's expressions were checked when it was read: parsing them
// again cannot fail.
CompiledModule::CompiledModule(std::shared_ptr<const ApplicationConfiguration> configuration,
                               const CommonModuleDescription& module, const host::NameSetsRecord& nameSets,
                               BuildFlags flags)
    : configuration_(std::move(configuration)), module_(module), flags_(flags) {
    // Left-out methods take no slot, so an index counts built methods only: if the second of three
    // is left out, the third has index 1. Callers should get indexes from findMethod, not from the
    // position in the description.
    for (const ModuleMethodDescription& description : module_.methods) {
        if (!isBuilt(description.directive, nameSets.set1, nameSets.set2)) continue;
        Method method;
        // The pointer leads into the configuration's own description, which configuration_ keeps
        // alive as long as this object.
        method.description = &description;
        // One entry is added per parameter, empty where there is no default, so that positions in
        // defaults match those in the description.
        for (const ModuleParameterDescription& parameter : description.parameters)
            method.defaults.push_back(parameter.defaultValue ? std::optional<ModuleExpression>(*parameter.defaultValue)
                                                             : std::nullopt);
        for (const auto& [target, expression] : description.assignments)
            method.assignments.emplace_back(parameterIndex(description, target).value_or(0), ModuleExpression(expression));
        // callMethod tells a function from a procedure by whether the body is present.
        if (description.isFunction) method.body.emplace(description.body);
        methods_.push_back(std::move(method));
    }
}

const CompiledModule::Method* CompiledModule::method(std::int32_t index) const {
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // one; the -1 of findMethod therefore yields null.
    if (index < 0 || static_cast<std::size_t>(index) >= methods_.size()) return nullptr;
    return &methods_[static_cast<std::size_t>(index)];
}

void CompiledModule::raise(const Method* method, const WString& fault) const {
    // The three places take the module, the method and the fault in that order. A null method is
    // shown as "?", so with the fallback text a call to index 7 of a module Sales that lacks it
    // reads "Sales.?: there is no method 7".
    const WString text = core::platformText("IDS_BACKEND_MODULE_METHOD_FAILED", u"%s.%s: %s");
    throw core::Exception(core::substitute(text, {module_.name, method ? method->description->name : WString(u"?"), fault}));
}

std::int32_t CompiledModule::getMethodCount() { return static_cast<std::int32_t>(methods_.size()); }

std::int32_t CompiledModule::findMethod(const WString& name) {
    for (std::size_t i = 0; i < methods_.size(); ++i)
        if (methods_[i].description->name.equalsNoCase(name)) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t CompiledModule::getParameterCount(std::int32_t index) {
    const Method* found = method(index);
    return found ? static_cast<std::int32_t>(found->description->parameters.size()) : 0;
}

bool CompiledModule::getParameterDefault(std::int32_t index, std::int32_t position, host::Value& value) {
    const Method* found = method(index);
    if (!found || position < 0 || static_cast<std::size_t>(position) >= found->defaults.size()) return false;
    const std::optional<ModuleExpression>& expression = found->defaults[static_cast<std::size_t>(position)];
    // A parameter without a default answers false and leaves the value as it was.
    if (!expression) return false;
    try {
        // The expression gets an empty lookup, so a default has no parameter values to draw on.
        value = expression->evaluate({});
    } catch (const core::Exception& e) {
        raise(found, e.description());
    }
    return true;
}

void CompiledModule::callMethod(std::int32_t index, host::Value& result, const std::vector<host::Value*>& parameters) {
    const Method* found = method(index);
    if (!found) raise(nullptr, u"there is no method " + WString::fromUtf8(std::to_string(index)));
    const ModuleMethodDescription& description = *found->description;
    // Starts with one empty value per declared parameter. Defaults are not filled in here: a
    // caller that wants them must fetch them with getParameterDefault and pass them.
    std::vector<host::Value> locals(description.parameters.size());
    for (std::size_t i = 0; i < locals.size() && i < parameters.size(); ++i)
        if (parameters[i]) locals[i] = *parameters[i];
    // The lookup refers to locals rather than copying them, so each expression sees what the
    // assignments before it stored. A name that is no parameter gives null.
    const ModuleExpression::Lookup lookup = [&](std::u16string_view name) -> const host::Value* {
        const std::optional<std::size_t> at = parameterIndex(description, name);
        return at ? &locals[*at] : nullptr;
    };
    try {
        for (const auto& [target, expression] : found->assignments) {
            // The assignments take effect one by one: if the second one fails, the caller's
            // variable already holds the value of the first.
            locals[target] = expression.evaluate(lookup);
            if (target < parameters.size() && parameters[target]) *parameters[target] = locals[target];
        }
        // Reached only when every assignment succeeded, so a fault among them leaves the result
        // untouched.
        if (found->body) result = found->body->evaluate(lookup);
        else result.clear();
    } catch (const core::Exception& e) {
        // The expression's fault is raised again with the module and method in front, since its
        // own description is passed on only as the last part.
        raise(found, e.description());
    }
}

void CompiledModule::getMethodDef(std::int32_t index, host::MethodDef& definition, bool& exported) {
    exported = false;
    const Method* found = method(index);
    if (!found) return;
    definition = definitionOf(*found->description);
    exported = found->description->exported;
}

host::MethodDef CompiledModule::definitionOf(const ModuleMethodDescription& method) {
    host::MethodDef definition;
    definition.name = method.name;
    definition.isFunction = method.isFunction ? 1 : 0;
    // The second flag is the reverse of byReference: a parameter with a default passed by
    // reference gives 1 and 0, one without a default passed by value gives 0 and 1.
    for (const ModuleParameterDescription& parameter : method.parameters)
        definition.parameters.push_back(host::MethodParameterDef{static_cast<std::uint8_t>(parameter.defaultValue ? 1 : 0),
                                                                 static_cast<std::uint8_t>(parameter.byReference ? 0 : 1)});
    return definition;
}

}  // namespace backend
