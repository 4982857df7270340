// The service of the property texts of a file infobase's metadata objects
// (its common modules, CommonModule.h).
#include "CommonModule.h"
#include "FileInfoBaseConnection.h"

namespace backend {

namespace {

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

core::Result createPropertyServiceInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<PropertyService>(outer, iid, out);
}

}  // namespace backend
