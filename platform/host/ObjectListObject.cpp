#include "internal/FormLists.h"

namespace host {

ComPtr<core::IUnknown> createObjectList(std::shared_ptr<const ApplicationConfiguration>, const ConfigurationType&,
                                        const FormAttributeDescription&) {
    return nullptr;
}

}  // namespace host
