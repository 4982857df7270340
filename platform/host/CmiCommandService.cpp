// Runs the server method of a command of the configuration's command
// interface (a method of the common module the command names), and lists
// the methods of a common module that a client may call on the server.
// Modules are found with the module lookup (their compiled-module key) and
// run by the module runtime the infobase context builds.
#include <algorithm>
#include <deque>

#include "CmiServices.h"
#include "coreqx/PlatformTexts.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/ApplicationConfiguration.h"

namespace host {

namespace {

// Runs the server methods behind the commands of the command interface and lists the exported
// methods of a common module. Both operations take the configuration from the infobase context,
// choose a module description in it and get the module's runtime through runtimeOf. runCommand
// then completes the arguments and calls the method, raising an exception through fail when a step
// has no result. Listing is milder: a module that is unknown, not built or closed to clients gives
// an empty list. Nothing is kept between calls.
[[noreturn]] void fail(std::u16string_view text, std::initializer_list<std::u16string_view> values = {}) {
    throw core::Exception(core::substitute(WString(text), values));
}

// Never returns null: a context that is no configuration source and a source without a
// configuration both end in the exception, so callers use the result unchecked. They must hold the
// returned pointer while they work, because the command and module descriptions they point to live
// inside the configuration.
std::shared_ptr<const ApplicationConfiguration> configurationOf(IInfoBaseContext* context) {
    const auto source = core::query<IApplicationConfigurationSource>(context);
    const auto configuration = source ? source->getApplicationConfiguration() : nullptr;
    if (!configuration) fail(u"The infobase has no configuration to run commands of");
    return configuration;
}

// Names match without regard to case, and the first match wins. The result points into the
// configuration and is null when no module has the name.
const CommonModuleDescription* moduleNamed(const ApplicationConfiguration& configuration, const WString& name) {
    for (const CommonModuleDescription& module : configuration.commonModules)
        if (module.name.equalsNoCase(name)) return &module;
    return nullptr;
}

// The compiled module of a common module, under the key the module lookup
// gives (without the lookup: the module's id); and whether the clients may
// call its server methods (the lookup's word, else the configuration's).
ComPtr<IModuleRuntime> runtimeOf(IInfoBaseContext* context, const CommonModuleDescription& module, bool& serverCall) {
    MethodRef ref;
    ref.kind = 1;
    ref.firstId = module.id;
    Guid key = module.id;
    serverCall = module.serverCall;
    if (auto* lookup = core::queryService<IModuleLookupService>()) {
        // When the lookup gives nothing that is an ICommonModuleInfo, the module's id and the
        // configuration's flag set above stay in force.
        if (const auto info = core::query<ICommonModuleInfo>(lookup->findModule(context, ref).get())) {
            key = info->getKey();
            serverCall = info->allowsServerCall();
        }
    }
    return core::query<IModuleRuntime>(context->findCompiledModule(key).get());
}

class CmiCommandService final : public core::Counted<ICmiCommandService> {
public:
    void runCommand(IInfoBaseContext* context, const CompositeID& command, MethodCallRecord& call,
                    MethodDef& definition) override {
        if (!context) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "context != nullptr");
        const auto configuration = configurationOf(context);
        const CmiCommandDescription* found = nullptr;
        // Only the object id of the command is compared. The search does not stop at a match, so
        // if two commands shared an id the later one would be taken.
        for (const CmiCommandDescription& candidate : configuration->commandInterface.commands)
            if (candidate.id == command.objectId) found = &candidate;
        if (!found) fail(u"The configuration has no command %s", {compositeIdText(command)});
        if (found->module.isEmpty() || found->method.isEmpty())
            fail(u"The command %s has no server method", {found->name});
        const CommonModuleDescription* module = moduleNamed(*configuration, found->module);
        if (!module) fail(u"The module %s of the command %s is not in the configuration", {found->module, found->name});
        bool serverCall = false;
        const ComPtr<IModuleRuntime> runtime = runtimeOf(context, *module, serverCall);
        if (!runtime) fail(u"The module %s is not built on the server", {module->name});
        const std::int32_t method = runtime->findMethod(found->method);
        if (method < 0) fail(u"The module %s has no method %s", {module->name, found->method});

        // Filled into a local first and handed to the caller only after the call has returned; if
        // the method throws, the caller's definition is unchanged.
        MethodDef described;
        bool exported = false;
        runtime->getMethodDef(method, described, exported);
        // A negative count becomes 0, as the cast to an unsigned type below would otherwise turn
        // it into a huge number and let any call through.
        const std::int32_t declared = std::max(runtime->getParameterCount(method), 0);
        if (call.parameters.size() > static_cast<std::size_t>(declared))
            fail(u"The method %s takes fewer parameters than the call passes", {found->method});
        std::vector<Value*> parameters;
        // A deque, because adding at its end does not move the elements already there, and the
        // parameter list keeps pointers to them. A growing vector would leave those pointers
        // dangling.
        std::deque<Value> trailing;
        for (std::size_t position = 0; position < call.parameters.size(); ++position) {
            MethodCallParameter& parameter = call.parameters[position];
            // The default goes into the call's own record, and the method gets a pointer to that
            // value, so the caller finds in the record what the method worked on.
            if (parameter.omitted) runtime->getParameterDefault(method, static_cast<std::int32_t>(position), parameter.value);
            parameters.push_back(&parameter.value);
        }
        // Parameters the call does not reach get their defaults: with 4 declared and 2 passed,
        // positions 2 and 3 are filled here, so the method receives exactly 4 values.
        for (auto position = static_cast<std::int32_t>(call.parameters.size()); position < declared; ++position) {
            Value& value = trailing.emplace_back();
            runtime->getParameterDefault(method, position, value);
            parameters.push_back(&value);
        }
        runtime->callMethod(method, call.result, parameters);
        definition = std::move(described);
    }

    void listModuleMethodDefs(IInfoBaseContext* context, const MethodRef& ref, const WString& moduleName,
                              std::vector<MethodDef>& definitions) override {
        if (!context) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "context != nullptr");
        // Cleared before anything can return early, so the caller never takes entries of an
        // earlier list for this module's.
        definitions.clear();
        const auto configuration = configurationOf(context);
        // A given id alone decides. The name serves only when the id is null and is not tried when
        // the id is not found.
        const CommonModuleDescription* module =
            ref.firstId.isNull() ? moduleNamed(*configuration, moduleName) : configuration->findCommonModule(ref.firstId);
        if (!module) return;
        bool serverCall = false;
        const ComPtr<IModuleRuntime> runtime = runtimeOf(context, *module, serverCall);
        if (!runtime || !serverCall) return;
        const std::int32_t count = runtime->getMethodCount();
        for (std::int32_t method = 0; method < count; ++method) {
            MethodDef definition;
            bool exported = false;
            runtime->getMethodDef(method, definition, exported);
            if (exported) definitions.push_back(std::move(definition));
        }
    }
};

}  // namespace

core::Result createCmiCommandService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<CmiCommandService>(outer, iid, out);
}

}  // namespace host
