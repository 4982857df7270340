// The managed forms of the forms component: the records the form server
// hands to the component and gets back, the component's operations
// (IManagedApplication), the serializer of the records (IFormsSerializer),
// the objects of an open form and the formatted-document picture store.
//
// A record's fields beyond those the server touches are the component's:
// the serializer fills them from the request and the component reads them.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Exception.h"
#include "core/Strings.h"
#include "host/Application.h"
#include "host/Desktop.h"
#include "host/Forms.h"
#include "host/Modules.h"
#include "host/NamedObjects.h"

namespace host {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

// --- records -------------------------------------------------------------------

// The state of a form exchanged between the forms serializer and the forms
// component. The server makes it empty and never reads or changes it.
struct FormCallState {
    struct Item {
        Value first, second;
        WString text;
        std::array<ComPtr<core::IUnknown>, 4> references;
    };
    std::uint32_t flags = 0x01000000;
    std::uint32_t word1 = 0;
    WString text;
    Value value1;
    bool flag = false;
    std::set<WString> orderedSet;
    std::uint32_t word2 = 0;
    std::uint16_t word3 = 0;
    std::int32_t word4 = -1;
    std::uint8_t byte1 = 0;
    Value value2;
    std::uint8_t byte2 = 0;
    std::int32_t word5 = -1;
    Value value3;
    std::map<WString, std::vector<WString>> entries;
    std::set<WString> names;
    std::set<std::uint64_t> numbers1, numbers2;
    std::map<Guid, Item> items;
    std::set<std::uint64_t> numbers3;
};

// One row of saving settings: six values, the component's own.
using SavingSettingsRow = std::array<WString, 6>;

// The parameters of opening one form (query) or several (queryForms).
struct LogFormCreateParam {
    CompositeID formId;
    WString formName;                           // empty: the form is named by formId
    std::vector<Guid> closedForms;              // forms the client closed
    std::vector<SavingSettingsRow> savingSettings;
    // The component's: the forms of queryForms (their ids and names), the
    // object the form opens (the null UUID for none), the opening parameters.
    std::vector<std::pair<CompositeID, WString>> forms;
    Guid objectId{};
    std::map<WString, WString> parameters;
};

// One opened form: written back as the answer of query and queryForms.
struct FormResult {
    CompositeID formId;
    FormCallState state;
    ComPtr<core::IUnknown> contextObject;  // the form's context object (IContextObject); may be null
};

// A call of a form's server method without the form's state (callWOContext).
struct LogFormCallParam {
    CompositeID formId;
    Value callData;
    MethodCallRecord call;
    std::vector<Guid> closedForms;
};

// A call of an open form's server method (call): the form named by its
// reference and resolved while the record is read, the form's attribute
// values as the client sent them.
struct FormCallRecord {
    CompositeID formId;
    MethodCallRecord call;
    Value value;
    std::vector<Guid> closedForms;
    FormCallState state;
    ComPtr<core::IUnknown> contextObject;   // the open form (IContextObject); null when the name named none
    NString formRef;                        // the name the record gave
    std::map<WString, Value> attributes;    // the client's values of the form's attributes
};

// What the component answers for a method call, beside the call record's result.
struct MethodCallAnswer {
    WString text;
    std::vector<Value> list;
    bool flag = false;
};

// The choice and search commands of a form's input field.
struct FormChoiceQuery {
    CompositeID formId;
    WString element;     // the field
    Guid typeId{};       // the type whose values are chosen
    WString searchText;  // the text typed; empty for the whole list
    std::uint32_t limit = 0;  // 0: the component's own bound
    Guid searchId{};     // a running search (querySearchResult, cancelQuerySearchResult)
};
struct FormChoiceItem {
    WString value;         // the value's text form, as the client sends it back
    WString presentation;
};
struct FormChoiceAnswer {
    std::vector<FormChoiceItem> items;
    bool more = false;  // the list was cut at the limit
    Guid searchId{};
};

// The commands of an open form's elements: layout, type restrictions, user
// settings, presentations, element settings, synchronisation.
struct FormElementQuery {
    CompositeID formId;
    NString formRef;                        // the open form's name
    ComPtr<core::IUnknown> contextObject;   // the open form it resolved to; may be null
    FormCallState state;
    WString element;
    std::vector<Guid> typeIds;
    std::map<WString, WString> settings;
    WString text;                           // filled by the component (layout, restriction)
};
struct FormElementAnswer {
    std::map<WString, WString> properties;
    std::vector<WString> items;
};

// A failure the client reports of a form (synchException) and the state the
// component answers with.
struct SynchExceptionParam {
    NString formRef;
    WString text;
};
struct SynchExceptionResult {
    ComPtr<core::IUnknown> first, second;
    FormCallState state;
    ComPtr<core::IUnknown> third;
    WString text;
    bool flag = false;
};

// The inputs of a form's layout that layouter and descriptions pass on.
struct FormLayoutInputs {
    std::vector<std::pair<WString, WString>> functionalOptions;  // the fop.<name> pairs, in the map's order
    WString puKey;
    Guid fover{}, usver{};
    std::int32_t cw = 0, ch = 0, mw = 0, mh = 0;
    bool directWrite = false;
    ObjectVersion confver = kNullObjectVersion;
};

// A form's layout: an object of the component, a text, or both.
struct LayouterDescription {
    ComPtr<core::IUnknown> layouter;
    WString text;
};

// The data descriptions of a form (descriptions).
struct FormDescriptions {
    ComPtr<core::IUnknown> first, second;
    std::vector<WString> list1, list2;
};

// A module entry of descriptions: two module references, and what the
// server makes of them (text form and the call target's text, each).
struct DescriptionModuleEntry {
    MethodRef first, second;
};
struct StringQuad {
    WString firstId, firstText, secondId, secondText;
};

// A formatted document's picture (putFormattedDocumentPicture).
struct PutFormattedDocumentPictureParam {
    Guid id{};       // selects the picture store
    Guid vid{};
    std::uint32_t pid = 0;
    core::QelPicture picture;
    WString address;  // the URL-encoded temporary-storage address of an uploaded picture
};

// --- objects -------------------------------------------------------------------

// The session id an answer's serialisation context carries.
struct IGuidHolder : core::IUnknown {
    static constexpr Guid iid = core::guid("176D3084-CAA9-4804-9F78-B60C466E4A9F");
    virtual void getGuid(Guid& out) = 0;
    virtual void setGuid(const Guid& in) = 0;
};

// An open form of the component.
struct IManagedForm : core::IUnknown {
    static constexpr Guid iid = core::guid("8E41C6B2-5D07-4A93-B1F8-2C9E7A3D5F16");
    // The name the seance's registry keeps the form under.
    virtual NString getReference() = 0;
};

// Where a formatted document's pictures are kept.
struct IFormattedDocumentPictureStore : core::IUnknown {
    static constexpr Guid iid = core::guid("E8CEE918-354F-415E-94A2-CC1F22B329E7");
    static constexpr Guid clsid = core::guid("2D7B5E91-4C36-4A08-9F1E-6B3C8D0A7E52");
    // Stores the picture; `url` receives where the client finds it.
    virtual void putPicture(const Guid& vid, std::uint32_t pid, const core::QelPicture& picture, WString& url,
                            const Guid& sessionId) = 0;
};

// The point values of a business-process type.
struct IBpPointValueList : core::IUnknown {
    static constexpr Guid iid = core::guid("1A440940-2AAD-4F75-A15B-CAD156CCBC42");
    static constexpr Guid clsid = core::guid("649E95CA-E319-4550-9BEF-EE49B4740822");
    virtual void add(const WString& name, const WString& presentation) = 0;
    virtual std::uint32_t count() = 0;
    virtual std::pair<WString, WString> at(std::uint32_t index) = 0;
};

// Finds open forms for the serializer while it reads a record (the
// server hands it the request's managed application behind it).
class FormFinder {
public:
    virtual ComPtr<core::IUnknown>& findForm(ComPtr<core::IUnknown>& out, const void* unused, const CompositeID& formId,
                                             const CompositeID& altFormId) = 0;
    virtual ComPtr<core::IUnknown>& findFormByUuid(ComPtr<core::IUnknown>& out, const Guid& uuid) = 0;
    virtual ComPtr<core::IUnknown>& findThird(ComPtr<core::IUnknown>& out) = 0;
    virtual ComPtr<core::IUnknown>& findFourth(ComPtr<core::IUnknown>& out) = 0;

protected:
    ~FormFinder() = default;
};

// --- the component's operations --------------------------------------------

struct DesktopEntry;  // host/Desktop.h

[[noreturn]] inline void raiseFormsOperationMissing(const char* operation) {
    throw core::IllegalStateException("platform", __LINE__, __FILE__, operation);
}

// The managed application of the forms component. Operations a component
// does not offer raise IllegalStateException.
struct IManagedApplication : core::IUnknown {
    static constexpr Guid iid = core::guid("1A57DC59-8CD3-4640-A45C-62D818C97576");
    // The texts of a multi-language string, one per language of the platform's language list.
    virtual void getLanguageTexts(const std::map<WString, WString>& translations, std::vector<WString>& texts) = 0;
    // The title the desktop shows for an entry; empty when the forms side gives none.
    virtual WString getEntryTitle(const DesktopEntry& entry) {
        (void)entry;
        return {};
    }

    // Opening forms: the form object (IManagedForm) and the result record.
    virtual void createForm(ComPtr<core::IUnknown>& form, const LogFormCreateParam& param, FormResult& result) {
        (void)form, (void)param, (void)result;
        raiseFormsOperationMissing("createForm");
    }
    virtual void createForms(std::vector<ComPtr<core::IUnknown>>& forms, const LogFormCreateParam& param,
                             std::vector<FormResult>& results) {
        (void)forms, (void)param, (void)results;
        raiseFormsOperationMissing("createForms");
    }
    // Server methods of forms.
    virtual void callWithoutContext(const CompositeID& formId, const Value& callData, MethodCallRecord& call,
                                    MethodCallAnswer& answer) {
        (void)formId, (void)callData, (void)call, (void)answer;
        raiseFormsOperationMissing("callWithoutContext");
    }
    virtual void callServer(FormCallRecord& record, MethodCallAnswer& answer) {
        (void)record, (void)answer;
        raiseFormsOperationMissing("callServer");
    }
    // Choice lists and searches of input fields.
    virtual void getChoiceValues(FormChoiceQuery& query, FormChoiceAnswer& answer) {
        (void)query, (void)answer;
        raiseFormsOperationMissing("getChoiceValues");
    }
    virtual void getEnumChoiceValues(FormChoiceQuery& query, FormChoiceAnswer& answer) {
        (void)query, (void)answer;
        raiseFormsOperationMissing("getEnumChoiceValues");
    }
    virtual void getSearchResult(FormChoiceQuery& query, FormChoiceAnswer& answer) {
        (void)query, (void)answer;
        raiseFormsOperationMissing("getSearchResult");
    }
    virtual void cancelSearch(FormChoiceQuery& query) {
        (void)query;
        raiseFormsOperationMissing("cancelSearch");
    }
    virtual void getEnumSearchResult(FormChoiceQuery& query, FormChoiceAnswer& answer) {
        (void)query, (void)answer;
        raiseFormsOperationMissing("getEnumSearchResult");
    }
    // Elements of open forms.
    virtual void getTypeRestriction(FormElementQuery& query) {
        (void)query;
        raiseFormsOperationMissing("getTypeRestriction");
    }
    virtual void getLayouter(FormElementQuery& query) {
        (void)query;
        raiseFormsOperationMissing("getLayouter");
    }
    // Moves an element of the form before `to`; false when it does not move.
    virtual bool moveElement(core::IUnknown* form, const WString& dragged, const WString& to) {
        (void)form, (void)dragged, (void)to;
        raiseFormsOperationMissing("moveElement");
    }
    virtual void synchronize(FormElementQuery& query) {
        (void)query;
        raiseFormsOperationMissing("synchronize");
    }
    virtual void synchException(SynchExceptionParam& param, SynchExceptionResult& result) {
        (void)param, (void)result;
        raiseFormsOperationMissing("synchException");
    }
    virtual void getTypeRestrictionProperties(FormElementQuery& query, FormElementAnswer& answer) {
        (void)query, (void)answer;
        raiseFormsOperationMissing("getTypeRestrictionProperties");
    }
    virtual void getElementsPresentation(FormElementAnswer& answer, FormElementQuery& query,
                                         std::map<WString, WString>& presentations, std::set<WString>& names) {
        (void)answer, (void)query, (void)presentations, (void)names;
        raiseFormsOperationMissing("getElementsPresentation");
    }
    virtual void clearUserSettings(FormElementQuery& query) {
        (void)query;
        raiseFormsOperationMissing("clearUserSettings");
    }
    virtual void saveElementSettings(FormElementQuery& query) {
        (void)query;
        raiseFormsOperationMissing("saveElementSettings");
    }
    // Forms by identifier; `form` stays null when there is none.
    virtual void findFormByUuid(ComPtr<core::IUnknown>& form, const Guid& uuid) {
        (void)form, (void)uuid;
        raiseFormsOperationMissing("findFormByUuid");
    }
    virtual void findForm(ComPtr<core::IUnknown>& form, const CompositeID& formId, const CompositeID& altFormId) {
        (void)form, (void)formId, (void)altFormId;
        raiseFormsOperationMissing("findForm");
    }
    // Descriptions of forms (the answers depend only on the configuration).
    virtual void getLayouterDescription(LayouterDescription& description, const CompositeID& formId,
                                        const CompositeID& altFormId, const FormLayoutInputs& inputs,
                                        std::map<WString, WString>& elementState) {
        (void)description, (void)formId, (void)altFormId, (void)inputs, (void)elementState;
        raiseFormsOperationMissing("getLayouterDescription");
    }
    virtual bool getDataDescriptions(const CompositeID& formId, const CompositeID& altFormId,
                                     std::vector<ComPtr<core::IUnknown>>& descriptions) {
        (void)formId, (void)altFormId, (void)descriptions;
        raiseFormsOperationMissing("getDataDescriptions");
    }
    virtual bool getMethodDescriptions(const CompositeID& formId, std::vector<std::pair<MethodDef, MethodDef>>& methods) {
        (void)formId, (void)methods;
        raiseFormsOperationMissing("getMethodDescriptions");
    }
    // False when the form is not found.
    virtual bool getDescriptions(const CompositeID& formId, const CompositeID& altFormId, const FormLayoutInputs& inputs,
                                 FormDescriptions& descriptions, std::map<WString, WString>& elementState) {
        (void)formId, (void)altFormId, (void)inputs, (void)descriptions, (void)elementState;
        raiseFormsOperationMissing("getDescriptions");
    }
    // The form's client modules: pairs of module references.
    virtual bool getModule(const CompositeID& formId, std::vector<std::pair<MethodRef, MethodRef>>& modules) {
        (void)formId, (void)modules;
        raiseFormsOperationMissing("getModule");
    }
    virtual void getBpPointValues(const Guid& typeId, IBpPointValueList* list) {
        (void)typeId, (void)list;
        raiseFormsOperationMissing("getBpPointValues");
    }
    // The store of the record's formatted document (IFormattedDocumentPictureStore).
    virtual void getFormattedDocumentPictureStore(ComPtr<core::IUnknown>& store,
                                                  const PutFormattedDocumentPictureParam& param) {
        (void)store, (void)param;
        raiseFormsOperationMissing("getFormattedDocumentPictureStore");
    }
    virtual bool getDescriptionModules(const CompositeID& formId, std::vector<DescriptionModuleEntry>& modules) {
        (void)formId, (void)modules;
        raiseFormsOperationMissing("getDescriptionModules");
    }
    virtual bool getDescriptionModulesByUuid(const Guid& uuid, std::vector<DescriptionModuleEntry>& modules) {
        (void)uuid, (void)modules;
        raiseFormsOperationMissing("getDescriptionModulesByUuid");
    }
    // For each type of the two lists, whether the session may use it.
    virtual void getTypesAvailability(const std::vector<Guid>& first, const std::vector<Guid>& second,
                                      std::vector<bool>& answer) {
        (void)first, (void)second, (void)answer;
        raiseFormsOperationMissing("getTypesAvailability");
    }
    // The settings a report's form exports: the key names the report, the
    // data path the settings within it. `settings` holds an
    // IDataCompositionSettings, or is left empty when there are none.
    virtual void getSettingsForExport(const NString& key, const std::vector<CompositeID>& dataPath, Value& settings) {
        (void)key, (void)dataPath, (void)settings;
        raiseFormsOperationMissing("getSettingsForExport");
    }
};

// --- the serializer of the records -----------------------------------------

// Reads and writes the forms' documents (ICallSerializers::getFormsSerializer).
// Readers stand on the body's root element, or before it; writers write into
// the open root element (begun by the caller or, where the command has
// none, by the writer). `locale` and `flag` are the infobase context's
// session locale and the configuration's flag. A malformed body raises the
// reader's or Kebo's exception; a serializer without the command's
// documents raises IllegalStateException.
struct IFormsSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("5D8B1F24-9E63-4C7A-B5D0-3F6E2A8C1B97");
    using Factory = IDataObjectFactory;
    using Reader = xml2::IXmlReader;
    using Writer = xml2::IXmlWriter;
    using Context = kebo::IKeboSerializationContext;

    virtual void writePictureManifests(Factory* factory, Writer* writer, Context* context,
                                       std::vector<core::QelPicture> pictures) = 0;
    virtual void writePictureManifest(Factory* factory, Writer* writer, Context* context, PictureManifest manifest) = 0;

    virtual void readQuery(Factory*, Reader*, Context*, LogFormCreateParam&) { raiseFormsOperationMissing("readQuery"); }
    virtual void writeQuery(Factory*, Writer*, Context*, const FormResult&, const WString& locale, bool flag) {
        (void)locale, (void)flag;
        raiseFormsOperationMissing("writeQuery");
    }
    virtual void readQueryForms(Factory*, Reader*, Context*, LogFormCreateParam&) {
        raiseFormsOperationMissing("readQueryForms");
    }
    virtual void writeQueryForms(Factory*, Writer*, Context*, const std::vector<FormResult>&, const WString& locale,
                                 bool flag) {
        (void)locale, (void)flag;
        raiseFormsOperationMissing("writeQueryForms");
    }
    virtual void writeGetModule(Factory*, Writer*, Context*, const std::vector<std::pair<MethodRef, MethodRef>>&,
                                const WString& locale) {
        (void)locale;
        raiseFormsOperationMissing("writeGetModule");
    }
    // callWOContext: the form, the call data and the method call.
    virtual void readCallWOContext(Factory*, Reader*, Context*, CompositeID&, Value&, MethodCallRecord&) {
        raiseFormsOperationMissing("readCallWOContext");
    }
    virtual void writeCall(Factory*, Writer*, Context*, bool, const MethodCallAnswer&, const FormCallRecord&,
                           const WString& locale, bool flag) {
        (void)locale, (void)flag;
        raiseFormsOperationMissing("writeCall");
    }
    // call: the record; the open form is found through the resolver (by
    // the name the record gives) or the finder. `first` and `second` are
    // references the serializer may hand out; the caller releases them unread.
    virtual void readCall(Factory*, Reader*, Context*, std::int32_t, std::int32_t, IContextObjectResolver* resolver,
                          core::IUnknown*, FormCallRecord&, ComPtr<core::IUnknown>& first,
                          ComPtr<core::IUnknown>& second, const WString& locale, bool flag, FormFinder* finder,
                          std::int32_t, std::int32_t, std::int32_t, bool) {
        (void)resolver, (void)first, (void)second, (void)locale, (void)flag, (void)finder;
        raiseFormsOperationMissing("readCall");
    }
    virtual void readChoiceQuery(Factory*, Reader*, Context*, FormChoiceQuery&) {
        raiseFormsOperationMissing("readChoiceQuery");
    }
    virtual void writeChoiceAnswer(Factory*, Writer*, Context*, const FormChoiceAnswer&) {
        raiseFormsOperationMissing("writeChoiceAnswer");
    }
    virtual void writePutFormattedDocumentPicture(Factory*, Writer*, Context*, const PutFormattedDocumentPictureParam&) {
        raiseFormsOperationMissing("writePutFormattedDocumentPicture");
    }
    virtual void readPutFormattedDocumentPicture(Factory*, Reader*, Context*, PutFormattedDocumentPictureParam&) {
        raiseFormsOperationMissing("readPutFormattedDocumentPicture");
    }
    // The element commands of open forms. The resolver and the finder may be
    // null (a command that hands none); locale and flag are empty and false then.
    virtual void readElementQuery(Factory*, Reader*, Context*, FormElementQuery&, IContextObjectResolver* resolver,
                                  FormFinder* finder, const WString& locale, bool flag) {
        (void)resolver, (void)finder, (void)locale, (void)flag;
        raiseFormsOperationMissing("readElementQuery");
    }
    // queryLayouter, clearUserSettings, queryTypeRestriction: the record as the component left it.
    virtual void writeElementQuery(Factory*, Writer*, Context*, bool, const FormElementQuery&, const WString& locale,
                                   bool flag) {
        (void)locale, (void)flag;
        raiseFormsOperationMissing("writeElementQuery");
    }
    // queryTRProperties, queryElementsPresentation.
    virtual void writeElementAnswer(Factory*, Writer*, Context*, const FormElementAnswer&,
                                    const std::map<WString, WString>& presentations, const std::set<WString>& names,
                                    const WString& locale, bool flag) {
        (void)presentations, (void)names, (void)locale, (void)flag;
        raiseFormsOperationMissing("writeElementAnswer");
    }
    virtual void readTypesAvailability(Factory*, Reader*, Context*, std::vector<Guid>& first, std::vector<Guid>& second) {
        (void)first, (void)second;
        raiseFormsOperationMissing("readTypesAvailability");
    }
    virtual void writeTypesAvailability(Factory*, Writer*, Context*, const std::vector<bool>&) {
        raiseFormsOperationMissing("writeTypesAvailability");
    }
    // The element tree of a form (elements, logFormElementMove).
    virtual void writeElements(Factory*, Writer*, Context*, core::IUnknown* form, const WString& locale, bool flag) {
        (void)form, (void)locale, (void)flag;
        raiseFormsOperationMissing("writeElements");
    }
    // logFormElementMove: the open form the MainElement document names.
    virtual void readElementMove(Factory*, Reader*, Context*, ComPtr<core::IUnknown>& form, const WString& locale,
                                 bool flag) {
        (void)form, (void)locale, (void)flag;
        raiseFormsOperationMissing("readElementMove");
    }
    virtual void writeLayouter(Factory*, Writer*, Context*, const LayouterDescription&,
                               const std::map<WString, WString>& elementState) {
        (void)elementState;
        raiseFormsOperationMissing("writeLayouter");
    }
    virtual void writeDataDescrWMethods(Factory*, Writer*, Context*, const std::vector<ComPtr<core::IUnknown>>&,
                                        const std::vector<std::pair<MethodDef, MethodDef>>&) {
        raiseFormsOperationMissing("writeDataDescrWMethods");
    }
    virtual void writeDescriptions(Factory*, Writer*, Context*, const FormDescriptions&,
                                   const std::map<WString, WString>& elementState, const std::vector<StringQuad>& modules,
                                   const WString& locale, bool flag) {
        (void)elementState, (void)modules, (void)locale, (void)flag;
        raiseFormsOperationMissing("writeDescriptions");
    }
    virtual void readSavingSettings(Factory*, Reader*, Context*, std::vector<SavingSettingsRow>&) {
        raiseFormsOperationMissing("readSavingSettings");
    }
    virtual void readSynchException(Factory*, Reader*, Context*, SynchExceptionParam&) {
        raiseFormsOperationMissing("readSynchException");
    }
    virtual void writeSynchException(Factory*, Writer*, Context*, const SynchExceptionResult&, const WString& locale,
                                     bool flag) {
        (void)locale, (void)flag;
        raiseFormsOperationMissing("writeSynchException");
    }
    virtual void readProcessFormsClose(Factory*, Reader*, Context*, std::vector<Guid>&) {
        raiseFormsOperationMissing("readProcessFormsClose");
    }
};

}  // namespace host
