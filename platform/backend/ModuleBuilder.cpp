// The module builder of a file infobase.
#include "ModuleBuilder.h"

#include "CommonModule.h"
#include "CompiledModule.h"
#include "core/Exception.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

// Turns a module description of the configuration into a CompiledModule. buildModule first settles
// which description is meant, by id or by source, then checks the given source against it, and
// only then takes the name sets from serverNameSets, which a filter may replace. The description
// is pointed to inside the configuration, which the builder's shared pointer keeps alive.
host::NameSetsRecord ModuleBuilder::serverNameSets(const CommonModuleDescription& module) {
    host::NameSetsRecord record;
    record.name = module.name;
    record.set1 = {u"AtClient", u"НаКлиенте"};
    record.set2 = {u"AtServer", u"НаСервере"};
    return record;
}

ComPtr<core::IUnknown> ModuleBuilder::buildModule(const host::ModuleMethodRecord& record, bool flag1, bool flag2,
                                                  bool flag3, bool flag4, const host::INameSetsFilter* filter) {
    const WString& source = record.source.text;
    const CommonModuleDescription* module = nullptr;
    if (!record.ref.firstId.isNull()) {
        module = configuration_->findCommonModule(record.ref.firstId);
        // Forms are searched only when no common module has the id, and an id found in neither
        // leaves the pointer null for the check below.
        if (const host::FormDescription* form = module ? nullptr : configuration_->findForm(record.ref.firstId))
            module = &form->module;
    } else if (!source.empty()) {
        // The first match in configuration order wins, and common modules come before forms, so of
        // two modules with the same source the earlier one is built.
        for (const CommonModuleDescription& candidate : configuration_->commonModules)
            if (!module && candidate.source == source) module = &candidate;
        for (const host::FormDescription& form : configuration_->forms)
            if (!module && form.module.source == source) module = &form.module;
    }
    if (!module)
        throw core::Exception(core::platformText("IDS_BACKEND_MODULE_NOT_FOUND",
                                                 u"The configuration has no module of the build's reference or source"));
    // This matters for a module found by id; one found by its source passes by construction, and
    // an empty source skips the comparison.
    if (!source.empty() && source != module->source)
        throw core::Exception(core::substitute(
            core::platformText("IDS_BACKEND_MODULE_SOURCE_MISMATCH", u"The source to build is not the one of module %s"),
            {module->name}));
    host::NameSetsRecord nameSets = serverNameSets(*module);
    if (filter) nameSets = filter->filter(nameSets);
    return core::makeObject<CompiledModule, host::IModuleRuntime>(configuration_, *module, nameSets,
                                                                   CompiledModule::BuildFlags{flag1, flag2, flag3, flag4});
}

}  // namespace backend
