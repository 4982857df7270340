// The client support of file infobases.
#include "ClientSupport.h"

#include "CommonModule.h"
#include "CompiledModule.h"

namespace backend {

namespace {

// Values of ref.kind in the descriptors listClientModules fills: the root carries the first, each
// list1 entry the second.
constexpr std::uint32_t kApplicationModuleKind = 1;
constexpr std::uint32_t kCommonModuleKind = 2;

// The directives of the methods a client may call of the module.
bool clientMayCall(const CommonModuleDescription& module, const ModuleMethodDescription& method) {
    // Tested before the module's flags, so a method that is not exported stays hidden whatever its
    // directive.
    if (!method.exported) return false;
    // The client flag is decided first: in a module with both client and serverCall set, an
    // exported "AtServer" method is refused here and the next test is not reached.
    if (module.client) return method.directive.empty() || method.directive == u"AtClient";
    if (module.serverCall) return method.directive.empty() || method.directive == u"AtServer";
    return false;
}

}  // namespace

std::shared_ptr<const ApplicationConfiguration> ClientSupport::configurationOf(host::IInfoBaseContext* context) {
    // A context that does not offer the configuration source gives null here, which callers treat
    // the same as having no configuration.
    const auto source = core::query<IApplicationConfigurationSource>(context);
    return source ? source->getApplicationConfiguration() : nullptr;
}

void ClientSupport::listClientModules(host::IInfoBaseContext* context, host::ModuleDefsAnswer& answer, bool client,
                                      bool) {
    if (!client) return;
    const std::shared_ptr<const ApplicationConfiguration> configuration = configurationOf(context);
    if (!configuration) return;
    // The answer is first touched here, after both early returns, and whatever an earlier use left
    // in it is replaced; list2 and list3 stay empty.
    answer.flags = 0;
    host::ModuleDescriptor& root = answer.root.descriptor;
    root.ref = host::MethodRef{};
    root.ref.kind = kApplicationModuleKind;
    root.ref.firstId = kApplicationModuleId;
    root.text1 = u"Configuration";
    root.text2 = configuration->name;
    answer.root.children.clear();
    answer.list1.clear();
    answer.list2.clear();
    answer.list3.clear();
    for (const CommonModuleDescription& module : configuration->commonModules) {
        if (!module.client) continue;
        host::ModuleDefsEntry entry;
        entry.descriptor.ref.kind = kCommonModuleKind;
        entry.descriptor.ref.firstId = module.id;
        entry.descriptor.text1 = module.name;
        entry.descriptor.value = 0;
        // The object shares ownership of the configuration, so the entry stays usable after the
        // local pointer is gone.
        entry.descriptor.object = CommonModule::find(configuration, module.id);
        answer.list1.push_back(std::move(entry));
    }
}

void ClientSupport::getModuleMethodDefs(const host::MethodRef& first, const host::MethodRef& second,
                                        host::IInfoBaseContext* context, std::vector<host::MethodDef>& definitions,
                                        bool) {
    const host::MethodRef& ref = second.namesNoModule() ? first : second;
    const std::shared_ptr<const ApplicationConfiguration> configuration = configurationOf(context);
    const CommonModuleDescription* module = configuration ? configuration->findCommonModule(ref.firstId) : nullptr;
    // An unknown id and a missing configuration both end here, with the caller's definitions
    // unchanged.
    if (!module) return;
    for (const ModuleMethodDescription& method : module->methods)
        if (clientMayCall(*module, method)) definitions.push_back(CompiledModule::definitionOf(method));
}

// Unlike getModuleMethodDefs this does not ask clientMayCall: an exported "AtServer" method of a
// client module is listed here but not there.
void ClientSupport::getMethodDefs(const host::MethodRef& ref, host::IInfoBaseContext* context,
                                  std::vector<host::MethodDef>& definitions, bool) {
    const std::shared_ptr<const ApplicationConfiguration> configuration = configurationOf(context);
    const CommonModuleDescription* module = configuration ? configuration->findCommonModule(ref.firstId) : nullptr;
    if (!module) return;
    for (const ModuleMethodDescription& method : module->methods)
        if (method.exported) definitions.push_back(CompiledModule::definitionOf(method));
}

}  // namespace backend
