// The owners of modules of a file infobase.
#include "OwnerModules.h"

#include <openssl/evp.h>

#include <algorithm>

#include "CommonModule.h"
#include "coreqx/EvpDigest.h"

namespace backend {

// Answers lookups of modules, their texts and their version from the one configuration given at
// construction. The object holds it through a shared pointer to const, so the methods change no
// state here and may be called in whatever order.
ComPtr<core::IUnknown> OwnerModules::findModuleObject(const WString& ownerName, const Guid& objectId) {
    if (!ownerName.equalsNoCase(configuration_->name)) return nullptr;
    return CommonModule::find(configuration_, objectId);
}

bool OwnerModules::getModuleSource(const Guid& sourceKey, host::HandlerTarget& source) {
    const CommonModuleDescription* module = configuration_->findCommonModule(sourceKey);
    if (!module) return false;
    // Set only once the module is found: for an unknown key the caller's source stays as it was.
    source.text = module->source;
    return true;
}

host::ObjectVersion OwnerModules::getVersion() {
    core::EvpDigest digest(EVP_sha256());
    const auto add = [&](const std::string& field) {
        // The length prefix keeps neighbouring fields apart: "ab", "c" is hashed as 2:ab1:c and
        // "a", "bc" as 1:a2:bc, which would otherwise give the same bytes.
        const std::string size = std::to_string(field.size()) + ":";
        digest.add(size.data(), size.size());
        digest.add(field.data(), field.size());
    };
    // The id and name are passed separately because a form's module is hashed under those of the
    // form.
    const auto addModule = [&](const CommonModuleDescription& module, const Guid& id, const WString& name) {
        add(core::to_string(id).toUtf8());
        add(name.toUtf8());
        add(std::string{module.client ? '1' : '0', module.server ? '1' : '0', module.serverCall ? '1' : '0'});
        add(module.source.toUtf8());
    };
    for (const CommonModuleDescription& module : configuration_->commonModules) addModule(module, module.id, module.name);
    for (const host::FormDescription& form : configuration_->forms) addModule(form.module, form.id, form.name);
    const std::array<std::uint8_t, 32> value = digest.value<32>();
    host::ObjectVersion version{};
    std::copy_n(value.begin(), version.size(), version.begin());
    return version;
}

std::vector<Guid> OwnerModules::getContextModuleIds(const std::vector<Guid>&, const Guid& owner) {
    std::vector<Guid> ids;
    (void)owner;
    for (const CommonModuleDescription& module : configuration_->commonModules)
        if (module.client) ids.push_back(module.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace backend
