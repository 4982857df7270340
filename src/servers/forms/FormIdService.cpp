/*
 * Asks the component runtime for the form identifier converter by its class id.
 */
#include "servers/forms/FormIdService.h"

namespace zorvcore {

core::ComPtr<host::IFormIdConverter> getFormIdService() {
    return core::createObject<host::IFormIdConverter>(host::IFormIdConverter::clsid);
}

}  // namespace zorvcore
