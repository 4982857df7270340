// Descriptions of the running server call: short texts made of the
// platform's bilingual terms and names, made current for a handler's
// duration through the host's resource registry.
#pragma once
#include <cstdint>
#include <vector>

#include "ComponentGlue.h"
#include "RequestUtilities.h"
#include "zorv/Request.h"

namespace zorvcore {

inline constexpr Guid CLSID_ServerCallDescriptionFactory = core::guid("BCBE3777-ABBE-4CCB-A30C-6AE5045F817D");

// A fixed pair of an English and a Russian text.
struct TermPair {
    const char16_t* english;
    const char16_t* russian;  // null: the English text serves
};
WString termString(const TermPair& term, std::uint32_t languageIndex);

namespace terms {
inline constexpr TermPair Attribute{u"Attribute", u"Реквизит"};
inline constexpr TermPair Module{u"Module", u"Модуль"};
inline constexpr TermPair Form{u"Form", u"Форма"};
inline constexpr TermPair Call{u"Call", u"Вызов"};
inline constexpr TermPair CommonModule{u"CommonModule", u"ОбщийМодуль"};
inline constexpr TermPair System{u"System", u"Система"};
inline constexpr TermPair RefreshReusableValues{u"RefreshReusableValues", u"ОбновитьПовторноИспользуемыеЗначения"};
}  // namespace terms

// The term of a qualified method name such as "form::saveSetting"; empty
// when the name has no "::" or no term.
WString lookupCallMethodTerm(std::u16string_view qualifiedName, std::uint32_t languageIndex);

// The text of a multi-language string in a language, through the forms
// interface of the application runtime: the text at the index when there is
// one, else the first non-empty text, else empty.
WString multiLangTextForLanguage(const MultiLangString& text, std::uint32_t languageIndex);

// The platform's interfaces that resolve names of attributes.
struct INamedObject : core::IUnknown {
    static constexpr Guid iid = core::guid("1D9A79A3-30D6-4C8E-952E-DE0836BC9441");
    virtual MultiLangString getPresentation() = 0;
    // The child for a path element; null when none.
    virtual core::ComPtr<INamedObject> getChild(const WString& element) = 0;
};
struct INamedObjectProvider : core::IUnknown {
    static constexpr Guid iid = core::guid("6D187D60-3DB6-4978-BC95-62701AA25336");
    virtual core::ComPtr<INamedObject> findObject(const WString& name) = 0;
    virtual void attach(INamedObject* object) = 0;
};

struct IServerCallDescriptionFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("0231F91C-5000-4E0C-992B-D43707614469");
    using Description = core::ComPtr<zorv::IServerCallDescription>;
    virtual Description createText(const WString& text) = 0;
    virtual Description createNamePair(const char16_t* resource, const char16_t* command) = 0;
    virtual Description createTermPair(const TermPair& term1, const TermPair& term2) = 0;
    virtual Description createModuleMethod(host::IInfoBaseContext* context, const Guid& moduleId,
                                           const WString& method) = 0;
    virtual Description createTermListA(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                        const WString& names) = 0;
    virtual Description createTermListB(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                        const std::vector<MultiLangString>& names) = 0;
    virtual Description createTermListC(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                        const MultiLangString& name) = 0;
    virtual Description createFormCall(core::IUnknown* context, const MultiLangString& formName,
                                       const WString& method) = 0;
    virtual Description createAttributeAccess(INamedObjectProvider* provider, const TermPair& term, const WString& name,
                                              const std::vector<WString>& path, const WString& text) = 0;
};

class ServerCallDescriptionFactory : public UncountedObject<IServerCallDescriptionFactory> {
public:
    Description createText(const WString& text) override;
    Description createNamePair(const char16_t* resource, const char16_t* command) override;
    Description createTermPair(const TermPair& term1, const TermPair& term2) override;
    Description createModuleMethod(host::IInfoBaseContext* context, const Guid& moduleId, const WString& method) override;
    Description createTermListA(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                const WString& names) override;
    Description createTermListB(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                const std::vector<MultiLangString>& names) override;
    Description createTermListC(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                const MultiLangString& name) override;
    Description createFormCall(core::IUnknown* context, const MultiLangString& formName, const WString& method) override;
    Description createAttributeAccess(INamedObjectProvider* provider, const TermPair& term, const WString& name,
                                      const std::vector<WString>& path, const WString& text) override;
};

// The module's description factory (it keeps no state).
ServerCallDescriptionFactory& serverCallDescriptions();

// Makes a description current for the thread while the scope lives, and the
// one before it current again when the scope ends, also by an exception.
class CallDescriptionScope {
public:
    explicit CallDescriptionScope(core::ComPtr<zorv::IServerCallDescription> description);
    ~CallDescriptionScope();
    CallDescriptionScope(const CallDescriptionScope&) = delete;
    CallDescriptionScope& operator=(const CallDescriptionScope&) = delete;

private:
    core::ComPtr<zorv::IServerCallDescription> description_;
    core::ComPtr<core::IUnknown> previous_;
};

}  // namespace zorvcore
