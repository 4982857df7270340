// The module builder of a file infobase's sessions (host::IModuleBuilder):
// it builds the common modules and the form modules of the infobase's
// configuration from their descriptions into CompiledModule runtimes.
#pragma once
#include <memory>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class ModuleBuilder final : public core::Counted<host::IModuleBuilder> {
public:
    explicit ModuleBuilder(std::shared_ptr<const ApplicationConfiguration> configuration)
        : configuration_(std::move(configuration)) {}

    // The name sets of a build on the server: the client's methods are left
    // out ("AtClient"), the server's built ("AtServer"), each directive also
    // under its other spelling.
    static host::NameSetsRecord serverNameSets(const CommonModuleDescription& module);

    // Builds the module that record.ref.firstId names (a common module's id
    // or a form's, whose module has the form's id), or, with the null id,
    // the module whose source is record.source.text; the record's source
    // text, when it has one, must be that module's. Methods are built as
    // CompiledModule::isBuilt tells from the server's name sets, or from
    // those `filter` makes of them. The flags are kept on the runtime
    // (CompiledModule::buildFlags) and change nothing. A record that names
    // no module of the configuration raises core::Exception.
    ComPtr<core::IUnknown> buildModule(const host::ModuleMethodRecord& record, bool flag1, bool flag2, bool flag3,
                                       bool flag4, const host::INameSetsFilter* filter) override;

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
};

}  // namespace backend
