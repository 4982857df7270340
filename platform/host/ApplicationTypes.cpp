// The objects of the configurations' types: the process makes one for a
// type id used as class id, when an infobase open in the process has a type
// of that id (class records come first, so no type shadows a platform
// class). Every type answers ITypeObject, a type with a view text ITypeView,
// an enumeration IEnumerationObject and IEnumPresentation. The type
// information service gives the names of the same types.
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Application.h"
#include "host/ApplicationConfiguration.h"

namespace host {

namespace {


class TypeObject final : public core::Counted<ITypeObject, ITypeView, IEnumerationObject, IEnumPresentation> {
public:
    // The configuration keeps the type alive.
    TypeObject(std::shared_ptr<const ApplicationConfiguration> configuration, const ConfigurationType* type)
        : configuration_(std::move(configuration)), type_(*type) {}

    core::Result queryInterface(const Guid& iid, void** out) override {
        const bool enumeration = type_.kind == ConfigurationTypeKind::Enumeration;
        if ((iid == ITypeView::iid && type_.view.empty()) ||
            ((iid == IEnumerationObject::iid || iid == IEnumPresentation::iid) && !enumeration)) {
            if (!out) return core::kPointer;
            *out = nullptr;
            return core::kNoInterface;
        }
        return Counted::queryInterface(iid, out);
    }

    TypeDescription getDescription() override { return {type_.fullName, type_.kindName(), type_.attributes}; }

    void getViewText(WString& text) override { text = type_.view; }

    std::int32_t getCount() override { return static_cast<std::int32_t>(type_.values.size()); }

    // The presentation in the language, else in English.
    void getPresentation(WString& text, std::int32_t index, const WString& language) override {
        if (index < 0 || static_cast<std::size_t>(index) >= type_.values.size())
            throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "index < getCount()");
        text = textInLanguage(type_.values[static_cast<std::size_t>(index)].presentations, language);
    }

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
    const ConfigurationType& type_;
};

// The configuration of the infobases open in the process that has a type of
// the id; null when none has, or without an infobase component.
std::shared_ptr<const ApplicationConfiguration> configurationOfType(core::RODE_Process& process, const Guid& typeId) {
    auto* configurations = process.queryService<IApplicationConfigurations>();
    return configurations ? configurations->configurationOfType(typeId) : nullptr;
}

// The current language of the process; English without a process.
WString processLanguage() {
    const core::RODE_Process* process = core::current_process();
    return process ? process->currentLanguage() : WString(u"en");
}

class TypeInformationService final : public core::Counted<ITypeInformationService> {
public:
    explicit TypeInformationService(core::RODE_Process& process) : process_(process) {}

    // The type's name and its presentation in the process's language; two
    // empty texts for an id that is no type.
    void getTypeNames(const Guid& typeId, WString& first, WString& second) override {
        first.clear();
        second.clear();
        const auto configuration = configurationOfType(process_, typeId);
        const ConfigurationType* type = configuration ? configuration->findType(typeId) : nullptr;
        if (!type) return;
        first = type->fullName;
        second = type->presentation(processLanguage());
    }
    // The demo platform keeps nothing per thread: the call is recorded.
    void setThreadEntry(std::uint32_t entry, core::IUnknown* object) override {
        recordPlatformCall(&process_, "typeInformation threadEntry " + std::to_string(entry) +
                                          (object ? " set" : " cleared"));
    }

private:
    core::RODE_Process& process_;
};

}  // namespace

core::Result createConfigurationTypeObject(core::RODE_Process& process, const Guid& clsid, core::IUnknown* outer,
                                           const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    auto configuration = configurationOfType(process, clsid);
    const ConfigurationType* type = configuration ? configuration->findType(clsid) : nullptr;
    if (!type) return core::kClassNotRegistered;
    if (outer) return core::kNoAggregation;
    const ComPtr<ITypeObject> object = core::makeObject<TypeObject, ITypeObject>(std::move(configuration), type);
    return object->queryInterface(iid, out);
}

ComPtr<ITypeInformationService> createTypeInformationService(core::RODE_Process& process) {
    return core::makeObject<TypeInformationService, ITypeInformationService>(process);
}

}  // namespace host
