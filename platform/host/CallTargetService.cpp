// The application runtime's call targets: one call target for every request,
// whose managed application gives the texts of multi-language strings in the
// platform's languages. The runtime has no call serializers yet.
#include "HostObject.h"
#include "PlatformServices.h"

namespace host {

namespace {

constexpr std::u16string_view kPlatformLanguages[] = {u"en", u"ru"};

class ManagedApplication final : public HostObject<IManagedApplication> {
public:
    // One text per language of the list, in its order; a language the
    // translations lack (language codes compare without regard to case)
    // gives an empty text.
    void getLanguageTexts(const std::map<WString, WString>& translations, std::vector<WString>& texts) override {
        const std::span<const std::u16string_view> languages = platformLanguages();
        texts.assign(languages.size(), WString());
        for (std::size_t i = 0; i < languages.size(); ++i) {
            const auto exact = translations.find(WString(languages[i]));
            if (exact != translations.end()) {
                texts[i] = exact->second;
                continue;
            }
            for (const auto& [language, text] : translations)
                if (language.equalsNoCase(languages[i])) {
                    texts[i] = text;
                    break;
                }
        }
    }
};

class CallTarget final : public HostObject<ICallTarget> {
public:
    CallTarget() : application_(makeObject<ManagedApplication, IManagedApplication>()) {}
    ComPtr<core::IUnknown> getManagedApplication() override { return application_; }

private:
    ComPtr<IManagedApplication> application_;
};

class CallTargetService final : public HostObject<ICallTargetService> {
public:
    CallTargetService() : target_(makeObject<CallTarget, ICallTarget>()) {}

    // The same call target whatever the context (null included).
    ComPtr<core::IUnknown> getCallTarget(IInfoBaseContext*) override { return target_; }
    ComPtr<core::IUnknown> getCallSerializers(IInfoBaseContext*) override { return nullptr; }

private:
    ComPtr<ICallTarget> target_;
};

}  // namespace

std::span<const std::u16string_view> platformLanguages() { return kPlatformLanguages; }

ComPtr<ICallTargetService> createCallTargetService() { return makeObject<CallTargetService, ICallTargetService>(); }

}  // namespace host
