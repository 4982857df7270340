// The metadata objects of a file infobase's configuration that the platform
// finds by id (its common modules) and the service of their property texts.
#include "FileInfoBaseConnection.h"

namespace backend {

namespace {

class CommonModule final : public core::Counted<host::ICommonModule> {
public:
    explicit CommonModule(CommonModuleDescription module) : module_(std::move(module)) {}
    const CommonModuleDescription& description() const { return module_; }

private:
    CommonModuleDescription module_;
};

// A common module's name is its identifier: the same in every language. The
// description gives no other property.
class PropertyService final : public core::Counted<host::IPropertyService> {
public:
    WString getPropertyText(core::IUnknown* object, const Guid& propertyId, std::uint32_t) override {
        const auto* module = dynamic_cast<const CommonModule*>(object);
        if (!module || propertyId != host::kNamePropertyId) return {};
        return module->description().name;
    }
};

}  // namespace

ComPtr<core::IUnknown> createCommonModuleObject(const CommonModuleDescription& module) {
    return ComPtr<core::IUnknown>(core::makeObject<CommonModule, host::ICommonModule>(module).get());
}

core::Result createPropertyServiceInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<PropertyService>(outer, iid, out);
}

}  // namespace backend
