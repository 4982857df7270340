/*
 * Lists the client modules of a seance and gathers the method definitions of one module, each
 * result with its digest. For the methods, the client kind and the command-interface flag pick the
 * source: the command interface's list, the module as found in a freshly listed client module
 * tree, or the module's runtime. A client whose module is not in the tree falls through to the
 * runtime. One hash calculator covers whichever source was used, and its digest is taken last.
 */
#include "servers/shared/ClientMethodDefinitions.h"

#include <optional>

#include "answers/MethodRef.h"
#include "answers/ModuleDigests.h"
#include "answers/PlatformObjects.h"
#include "errors/PontrelException.h"
#include "module/ZorvModule.h"
#include "servers/shared/ModuleRequest.h"
#include "servers/shared/ModuleRuntimeLookup.h"

namespace zorvcore {

namespace {

// Where the requested module stands in the client module tree: the owner
// reference is the root's for a child of the root, a list entry's for its
// child, and empty for the root or a list entry itself.
struct TreeHit {
    host::MethodRef owner;
};

// Looks at the root, its children, then list2 before list1, each entry ahead of its own children.
// The first match wins, so this order decides the owner when a reference occurs more than once.
std::optional<TreeHit> findInTree(const host::ModuleDefsAnswer& answer, const host::MethodRef& ref) {
    auto names = [&](const host::ModuleDefsEntry& entry) { return compareMethodDefEntry(entry.descriptor.ref, ref) == 0; };
    // An empty owner still counts as found; only nullopt says that the tree lacks the module.
    if (names(answer.root)) return TreeHit{};
    for (const host::ModuleDefsEntry& child : answer.root.children)
        if (names(child)) return TreeHit{answer.root.descriptor.ref};
    for (const auto* list : {&answer.list2, &answer.list1})
        for (const host::ModuleDefsEntry& entry : *list) {
            if (names(entry)) return TreeHit{};
            for (const host::ModuleDefsEntry& child : entry.children)
                if (names(child)) return TreeHit{entry.descriptor.ref};
        }
    return std::nullopt;
}

core::ComPtr<host::IHashCalculator> requireHashCalculator() {
    auto hash = createHashCalculator();
    if (!hash) throwAssertionFailure("hashCalculator != nullptr");
    return hash;
}

}  // namespace

ClientMethodDefinitions::Digest ClientMethodDefinitions::listClientModuleDescriptors(host::IInfoBaseContext* infoBase,
                                                                                     host::ModuleDefsAnswer& answer) {
    return listClientModuleDescriptors(infoBase, ModuleRequest::readClientKind(infoBase), answer);
}

ClientMethodDefinitions::Digest ClientMethodDefinitions::listClientModuleDescriptors(host::IInfoBaseContext* infoBase,
                                                                                     const ClientKind& kind,
                                                                                     host::ModuleDefsAnswer& answer) {
    ModuleRequest::clientSupport().listClientModules(infoBase, answer, kind.client, kind.webClient);
    auto resolver = getModuleIdResolver();
    if (!resolver) throwAssertionFailure("moduleIdResolver != nullptr");
    // The digest is taken from the filled tree, so the listing above has to come first.
    return digestModuleList(answer, *resolver);
}

void ClientMethodDefinitions::collectClientMethodDefs(Digest& digest, host::IInfoBaseContext* infoBase,
                                                      host::IHttpRequest* request, host::IModulesSerializer& serializer,
                                                      const host::MethodRef& ref, bool commandInterface,
                                                      std::vector<host::MethodDef>& definitions) {
    auto hash = requireHashCalculator();
    // Checked before the client kind is read, so a reference without a module ends as 404 and not
    // as an empty list.
    if (ref.namesNoModule()) throw PontrelException(PontrelException::kNotFound, request);
    const ClientKind kind = ModuleRequest::readClientKind(infoBase);
    bool collected = false;
    if (kind.client && commandInterface) {
        ModuleRequest::clientSupport().getMethodDefs(ref, infoBase, definitions, kind.webClient);
        hashMethodDefs(*hash, definitions);
        collected = true;
    } else if (kind.client) {
        host::ModuleDefsAnswer answer;
        listClientModuleDescriptors(infoBase, kind, answer);
        if (const std::optional<TreeHit> hit = findInTree(answer, ref)) {
            // With an empty owner the reference is itself the root or a list entry: it goes first
            // and an empty reference second. For a child, the owner goes first and the child
            // second.
            const bool ownerEmpty = hit->owner.namesNoModule();
            ModuleRequest::clientSupport().getModuleMethodDefs(ownerEmpty ? ref : hit->owner,
                                                               ownerEmpty ? host::MethodRef() : ref, infoBase,
                                                               definitions, kind.webClient);
            hashMethodDefs(*hash, definitions);
            collected = true;
        }
    }
    // The flag, not an empty vector, decides here: a client module found without methods is a
    // finished answer and does not reach the runtime.
    if (!collected) {
        auto module = ModuleRuntimeLookup::obtainModuleRuntime(infoBase, ref);
        if (!module) throw PontrelException(PontrelException::kNotFound, request);
        const std::int32_t count = module->getMethodCount();
        for (std::int32_t index = 0; index < count; ++index) {
            host::MethodDef definition;
            // A method that the serializer does not describe enters neither the digest nor the
            // list, so both cover the same methods.
            if (!serializer.describeMethod(module.get(), index, definition)) continue;
            // Hashed before the move below takes the definition's contents away.
            hashMethodDef(*hash, definition);
            definitions.push_back(std::move(definition));
        }
    }
    digest = hash->getDigest();
}

}  // namespace zorvcore
