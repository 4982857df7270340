// The forms component's error service: raises the component's exception of
// a code with the component's text of the code. The four texts and the flag
// are the caller's record of the failure; the stand-in keeps none of them.
#include <utility>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "coreqx/PlatformTexts.h"
#include "core/ResourceBundle.h"
#include "host/Application.h"
#include "host/Forms.h"

namespace host {

namespace {

// The codes with a text of their own; any other code has the general text.
constexpr std::pair<std::int32_t, const char*> kCodeTexts[] = {
    {-34, "IDS_FORMS_OPERATION_FAILED"},
};

WString formsText(std::int32_t code) {
    const core::RODE_ResourceBundle& bundle = core::component_bundle(kFormsModuleName);
    for (const auto& [known, key] : kCodeTexts)
        if (known == code) return core::load_wstring(bundle, key);
    return core::substitute(core::load_wstring(bundle, "IDS_FORMS_FAILURE"), {core::toWString(code)});
}

class FormsErrorService final : public core::Counted<IFormsErrorService> {
public:
    void raise(std::int32_t code, const WString&, const WString&, const WString&, const WString&,
               std::int32_t) override {
        core::Exception e(kFormsExceptionKind, formsText(code));
        e.setErrorCode(code);
        throw e;
    }
};

}  // namespace

ComPtr<IFormsErrorService> createFormsErrorService() {
    return core::makeObject<FormsErrorService, IFormsErrorService>();
}

}  // namespace host
