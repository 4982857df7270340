// The runtime of a built common module (host::IModuleRuntime): the methods
// the build kept, by index in the order of the module's description, with
// their expressions parsed. Immutable once made: threads share it.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "ApplicationConfigurationReader.h"
#include "ModuleExpression.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class CompiledModule final : public core::Counted<host::IModuleRuntime> {
public:
    // What the builder was asked for beside the module (the stand-in builds
    // the same module whatever they are and only keeps them).
    struct BuildFlags {
        bool flag1 = false, flag2 = false, flag3 = false, flag4 = false;
    };

    // The module (one of the configuration's, kept alive) with the methods
    // the name sets keep (isBuilt).
    CompiledModule(std::shared_ptr<const ApplicationConfiguration> configuration, const CommonModuleDescription& module,
                   const host::NameSetsRecord& nameSets, BuildFlags flags);

    // Whether a method of the directive is built: one without a directive
    // always; else when its directive is in `built` and not in `leftOut`
    // (NameSetsRecord::set2 and set1).
    static bool isBuilt(const WString& directive, const host::CompactStringSet& leftOut,
                        const host::CompactStringSet& built);

    // What a client is told of a method: its name, whether it is a function,
    // and per parameter whether it may be left out and whether it is passed by value.
    static host::MethodDef definitionOf(const ModuleMethodDescription& method);

    const CommonModuleDescription& description() const { return module_; }
    const BuildFlags& buildFlags() const { return flags_; }

    // host::IModuleRuntime
    std::int32_t getMethodCount() override;
    std::int32_t findMethod(const WString& name) override;
    // 0 for an index out of range.
    std::int32_t getParameterCount(std::int32_t method) override;
    bool getParameterDefault(std::int32_t method, std::int32_t position, host::Value& value) override;
    // Parameters bind by position: those the caller did not give (beyond the
    // vector, or null) are empty, those beyond the method's are ignored. The
    // assignments run first, each stored into its parameter and written
    // through the caller's pointer; then a function's body gives the result
    // (a procedure leaves it empty). A fault raises core::Exception naming
    // the module and the method.
    void callMethod(std::int32_t method, host::Value& result, const std::vector<host::Value*>& parameters) override;
    // Leaves the definition as it was, and `exported` false, for an index out of range.
    void getMethodDef(std::int32_t method, host::MethodDef& definition, bool& exported) override;

private:
    struct Method {
        const ModuleMethodDescription* description = nullptr;
        std::vector<std::optional<ModuleExpression>> defaults;             // by parameter
        std::vector<std::pair<std::size_t, ModuleExpression>> assignments;  // parameter index, expression
        std::optional<ModuleExpression> body;
    };
    const Method* method(std::int32_t index) const;
    [[noreturn]] void raise(const Method* method, const WString& fault) const;

    std::shared_ptr<const ApplicationConfiguration> configuration_;
    const CommonModuleDescription& module_;
    BuildFlags flags_;
    std::vector<Method> methods_;
};

}  // namespace backend
