/*
 * Yields a module's runtime, preferring the one already compiled in the infobase context.
 * Otherwise it finds the module's metadata object, reads its source through the owner modules and
 * has the module builder build it. A step that finds nothing ends the search with null rather than
 * an exception.
 */
#include "servers/shared/ModuleRuntimeLookup.h"

#include "answers/ResponseDocument.h"
#include "servers/shared/ClientDirectiveFilter.h"
#include "servers/shared/ModuleRequest.h"

namespace zorvcore {

namespace {
// The kind of references looked up by owner name and identifier.
constexpr std::uint32_t kOwnedModuleKind = 4;
}  // namespace

core::ComPtr<host::IModuleRuntime> ModuleRuntimeLookup::obtainModuleRuntime(host::IInfoBaseContext* infoBase,
                                                                            const host::MethodRef& ref) {
    // The compiled module is looked up by the first id alone; kind and owner name matter only for
    // the search below.
    if (auto compiled = core::query<host::IModuleRuntime>(infoBase->findCompiledModule(ref.firstId).get()))
        return compiled;

    host::IMetadataViewService& views = ModuleRequest::metadataViews();
    auto owners = core::query<host::IOwnerModules>(infoBase->getOwnerModules().get());
    core::ComPtr<core::IUnknown> object;
    if (ref.kind == kOwnedModuleKind) {
        // Without owner modules the object stays null and the lookup ends just below.
        if (owners) object = owners->findModuleObject(ref.ownerName, ref.firstId);
    } else if (auto root = views.getMetadataView(infoBase->getMetadataRoot().get())) {
        object = root->findObject(core::kNullGuid, ref.firstId);
    }
    if (!object) return nullptr;

    auto view = views.getMetadataView(object.get());
    auto builder = core::query<host::IModuleBuilder>(infoBase->getModuleBuilder().get());
    // The owner modules are needed for both kinds of reference, since the source comes from them.
    if (!view || !owners || !builder) return nullptr;
    host::ModuleMethodRecord record;
    record.ref = ref;
    if (!owners->getModuleSource(view->getModuleSourceKey(), record.source)) return nullptr;

    // A module built for the client keeps its client methods.
    const auto info = core::query<host::ICommonModuleInfo>(object.get());
    core::ComPtr<core::IUnknown> built;
    if (info && info->hasClientFlagA()) {
        // The builder gets the filter's address, so the filter has to outlive the build call.
        const ClientDirectiveFilter filter;
        built = builder->buildModule(record, true, true, true, true, &filter);
    } else {
        built = builder->buildModule(record, true, true, false, true, nullptr);
    }
    return core::query<host::IModuleRuntime>(built.get());
}

}  // namespace zorvcore
