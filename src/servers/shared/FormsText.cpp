/*
 * Loads texts by key, asking for the forms module's bundle on every call.
 */
#include "servers/shared/FormsText.h"

#include "core/ResourceBundle.h"
#include "host/Application.h"

namespace zorvcore {

core::WString formsText(const char* key) {
    return core::load_wstring(core::component_bundle(host::kFormsModuleName), key);
}

}  // namespace zorvcore
