#include "internal/FormLists.h"

namespace host {

ComPtr<core::IUnknown> createDynamicList(std::shared_ptr<const ApplicationConfiguration>, const ConfigurationType&,
                                         const FormAttributeDescription&) {
    return nullptr;
}

}  // namespace host
