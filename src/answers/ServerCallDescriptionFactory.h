// Descriptions of the running server call: short texts made of the
// platform's bilingual terms and names, in the process's language.
#pragma once
#include <cstdint>
#include <vector>

#include "answers/MultiLangString.h"
#include "answers/TermPair.h"
#include "host/InfoBase.h"
#include "host/NamedObjects.h"
#include "module/ComponentGlue.h"
#include "zorv/Request.h"

namespace zorvcore {

// The id under which the factory's class record is registered in the implementation; clients that
// create the factory by class id depend on it, so it must not change.
inline constexpr Guid CLSID_ServerCallDescriptionFactory = core::guid("BCBE3777-ABBE-4CCB-A30C-6AE5045F817D");

// The creation methods for call descriptions. Callers reach them through the virtual table, so
// their order and signatures belong to the contract of the iid: changing, inserting or reordering
// methods breaks clients built against the earlier layout. Arguments need to live only for the
// length of the call, because the implementation computes the text before it returns.
struct IServerCallDescriptionFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("0231F91C-5000-4E0C-992B-D43707614469");
    using Description = core::ComPtr<zorv::IServerCallDescription>;
    // Takes the text as it is, with no terms added and no choice of language.
    virtual Description createText(const WString& text) = 0;
    // Either pointer may be null and then counts as empty text.
    virtual Description createNamePair(const char16_t* resource, const char16_t* command) = 0;
    virtual Description createTermPair(const TermPair& term1, const TermPair& term2) = 0;
    // The context may be null; the description then has the two terms but neither module nor
    // method name.
    virtual Description createModuleMethod(host::IInfoBaseContext* context, const Guid& moduleId,
                                           const WString& method) = 0;
    // The names arrive as one finished text, in a single language; an empty one leaves just the
    // two terms. The implementation does not use the context.
    virtual Description createTermListA(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                        const WString& names) = 0;
    // Each name is resolved to the process's language before they are joined with "; ".
    virtual Description createTermListB(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                        const std::vector<MultiLangString>& names) = 0;
    // Same as createTermListB with a list of one name.
    virtual Description createTermListC(core::IUnknown* context, const TermPair& term1, const TermPair& term2,
                                        const MultiLangString& name) = 0;
    // The method may be empty, and so may the form's name; each then drops out of the text.
    virtual Description createFormCall(core::IUnknown* context, const MultiLangString& formName,
                                       const WString& method) = 0;
    // The object is a named object of the form context; attached to the
    // context, its current object begins the walk of the path.
    virtual Description createAttributeAccess(host::IInfoBaseContext* context, host::INamedObjectProvider* object,
                                              const TermPair& term, const WString& name,
                                              const std::vector<WString>& path, const WString& text) = 0;
};

// Not reference-counted, which suits the static instance behind serverCallDescriptions():
// releasing a pointer to it does not destroy it. The descriptions it hands out are counted and
// live on their own.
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
    Description createAttributeAccess(host::IInfoBaseContext* context, host::INamedObjectProvider* object,
                                      const TermPair& term, const WString& name, const std::vector<WString>& path,
                                      const WString& text) override;
};

// The module's description factory (it keeps no state).
ServerCallDescriptionFactory& serverCallDescriptions();

}  // namespace zorvcore
