// The managed application of the stand-in forms component, one for each
// call target: the texts of multi-language strings in the platform's
// languages, and the forms operations over the request's configuration.
// Forms open as IOpenForm objects (OpenForm.cpp) with the values of the
// catalog row they show; their server methods run in the module runtime
// that the infobase context's module builder makes of the form's module;
// choice lists are the rows of catalogs and the values of enumerations.
#include "ManagedApplication.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "DataCompositionServices.h"
#include "OpenForms.h"
#include "PlatformServices.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace host {

namespace {

// The kind of the module references of form modules (common modules are 2).
constexpr std::uint32_t kFormModuleKind = 3;
// The most items a choice list answers when the query sets no limit, or a higher one.
constexpr std::uint32_t kMaxChoiceItems = 1000;
// The element name that stands for the root of a form's element tree.
constexpr std::u16string_view kRootElementName = u"MainElement";
constexpr std::u16string_view kAtServer = u"AtServer";
constexpr std::u16string_view kNumberType = u"Number";
constexpr std::u16string_view kTableType = u"Table";
constexpr std::u16string_view kRefColumn = u"Ref";

using Elements = std::vector<FormElementDescription>;

[[noreturn]] void raiseFailure(const char* key, std::u16string_view fallback,
                               std::initializer_list<std::u16string_view> arguments = {}) {
    throw core::Exception(substitute(platformText(key, fallback), arguments));
}

[[noreturn]] void raiseNotOpen() { raiseFailure("IDS_FORMS_FORM_NOT_OPEN", u"The form is not open in this session"); }

// The open form of a record; a form's description that is open nowhere, or
// no form at all, raises core::Exception.
ComPtr<IOpenForm> requireOpenForm(core::IUnknown* object) {
    auto form = core::query<IOpenForm>(object);
    if (!form || form->instanceId().isNull()) raiseNotOpen();
    return form;
}

// The method name a record gives, up to a NUL the client may have sent.
WString methodName(const WString& name) { return WString(std::u16string_view(name).substr(0, name.find(u'\0'))); }

bool containsNoCase(const WString& text, const WString& lowerPart) {
    return text.toLower().find(lowerPart) != WString::npos;
}

const FormElementDescription* findElement(const Elements& elements, std::u16string_view name) {
    for (const FormElementDescription& element : elements) {
        if (element.name.equalsNoCase(name)) return &element;
        if (const FormElementDescription* found = findElement(element.children, name)) return found;
    }
    return nullptr;
}

// Takes the element of the name out of the tree.
std::optional<FormElementDescription> extractElement(Elements& elements, std::u16string_view name) {
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        if (it->name.equalsNoCase(name)) {
            FormElementDescription element = std::move(*it);
            elements.erase(it);
            return element;
        }
        if (auto found = extractElement(it->children, name)) return found;
    }
    return std::nullopt;
}

// Puts the element before the one of the name; false when the tree has none.
bool insertBefore(Elements& elements, std::u16string_view name, FormElementDescription& element) {
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        if (it->name.equalsNoCase(name)) {
            elements.insert(it, std::move(element));
            return true;
        }
        if (insertBefore(it->children, name, element)) return true;
    }
    return false;
}

template <class Visit>
void forEachElement(const Elements& elements, const Visit& visit) {
    for (const FormElementDescription& element : elements) {
        visit(element);
        forEachElement(element.children, visit);
    }
}

// The value of a row's text for an attribute of the type: a number for
// "Number", the text otherwise.
Value attributeValue(std::u16string_view type, const WString& text) {
    if (type == kNumberType)
        return Value(ComPtr<core::IUnknown>(core::create_number_value(core::Numeric::fromString(text))));
    return Value(ComPtr<core::IUnknown>(core::create_text_value(text)));
}

Value textValue(const WString& text) { return Value(ComPtr<core::IUnknown>(core::create_text_value(text))); }

// The rows of a catalog as a table value: an array of structures, each with
// the row's reference (Ref) and its attributes' texts.
Value tableOfRows(const ConfigurationType& catalog) {
    const auto table = core::createObject<IValueArray>(IValueArray::clsid);
    if (!table) return {};
    for (const CatalogRow& row : catalog.rows) {
        const auto structure = core::createObject<IValueStructure>(IValueStructure::clsid);
        if (!structure) return {};
        structure->insert(WString(kRefColumn), textValue(core::to_string(row.ref)));
        for (const WString& attribute : catalog.attributes)
            if (const auto it = row.values.find(attribute); it != row.values.end())
                structure->insert(attribute, textValue(it->second));
        table->add(Value(ComPtr<core::IUnknown>(structure)));
    }
    return Value(ComPtr<core::IUnknown>(table));
}

MethodRef formModuleRef(const FormDescription& form) {
    MethodRef ref;
    ref.kind = kFormModuleKind;
    ref.firstId = form.id;
    ref.firstText = form.name;
    return ref;
}

class ManagedApplication final : public core::Counted<IManagedApplication> {
public:
    ManagedApplication(std::shared_ptr<const ApplicationConfiguration> configuration, WString language,
                       ComPtr<IInfoBaseContext> context)
        : configuration_(std::move(configuration)), language_(std::move(language)), context_(std::move(context)) {}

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
    WString getEntryTitle(const DesktopEntry& entry) override { return desktopEntryTitle(*this, entry); }

    // --- opening forms ---------------------------------------------------------

    // The form of param.formName, or of param.formId when no name is given;
    // the forms the client reports closed leave the seance's storage.
    void createForm(ComPtr<core::IUnknown>& form, const LogFormCreateParam& param, FormResult& result) override {
        forgetOpenForms(context_.get(), param.closedForms);
        const FormDescription* description = param.formName.empty() ? configuration_->findForm(param.formId.objectId)
                                                                    : configuration_->findFormByName(param.formName);
        if (!description)
            raiseFailure("IDS_FORMS_FORM_NOT_FOUND", u"The configuration has no form %s",
                         {param.formName.empty() ? core::to_string(param.formId.objectId) : param.formName});
        const CompositeID id = formCompositeId(*description, formTypeNumber(*description));
        const ComPtr<IOpenForm> open = createOpenForm(configuration_, *description, id, param.objectId,
                                                      initialValues(*description, param.objectId));
        form = ComPtr<core::IUnknown>(open);
        result.formId = id;
        result.contextObject = form;
    }

    void createForms(std::vector<ComPtr<core::IUnknown>>& forms, const LogFormCreateParam& param,
                     std::vector<FormResult>& results) override {
        forms.clear();
        results.clear();
        forgetOpenForms(context_.get(), param.closedForms);
        for (const auto& [formId, formName] : param.forms) {
            LogFormCreateParam one;
            one.formId = formId;
            one.formName = formName;
            one.objectId = param.objectId;
            one.parameters = param.parameters;
            createForm(forms.emplace_back(), one, results.emplace_back());
        }
    }

    // --- server methods --------------------------------------------------------

    void callWithoutContext(const CompositeID& formId, const Value&, MethodCallRecord& call,
                            MethodCallAnswer&) override {
        const FormDescription* form = configuration_->findForm(formId.objectId);
        if (!form)
            raiseFailure("IDS_FORMS_FORM_NOT_FOUND", u"The configuration has no form %s",
                         {core::to_string(formId.objectId)});
        run(prepareServerMethod(*form, call), call);
    }

    // The record's form must be open in the request's seance (the resolver
    // of the record's reference looks in that seance's storage only); the
    // forms the client reports closed leave that storage first.
    void callServer(FormCallRecord& record, MethodCallAnswer&) override {
        forgetOpenForms(context_.get(), record.closedForms);
        const ComPtr<IOpenForm> form = requireOpenForm(record.contextObject.get());
        const PreparedCall prepared = prepareServerMethod(form->description(), record.call);
        for (const auto& [name, value] : record.attributes) form->setAttributeValue(name, value);
        run(prepared, record.call);
    }

    // --- choice lists ----------------------------------------------------------

    void getChoiceValues(FormChoiceQuery& query, FormChoiceAnswer& answer) override {
        choose(query, answer, ConfigurationTypeKind::Catalog);
    }
    void getSearchResult(FormChoiceQuery& query, FormChoiceAnswer& answer) override {
        choose(query, answer, ConfigurationTypeKind::Catalog);
    }
    void getEnumChoiceValues(FormChoiceQuery& query, FormChoiceAnswer& answer) override {
        choose(query, answer, ConfigurationTypeKind::Enumeration);
    }
    void getEnumSearchResult(FormChoiceQuery& query, FormChoiceAnswer& answer) override {
        choose(query, answer, ConfigurationTypeKind::Enumeration);
    }
    // Searches finish within their request: there is nothing to cancel.
    void cancelSearch(FormChoiceQuery&) override {}

    // --- elements of open forms ------------------------------------------------

    void getLayouter(FormElementQuery& query) override {
        query.text = requireOpenForm(query.contextObject.get())->description().layout;
    }

    // The type of the attribute the element shows (empty when it shows none).
    void getTypeRestriction(FormElementQuery& query) override {
        const ComPtr<IOpenForm> form = requireOpenForm(query.contextObject.get());
        query.text = attributeType(*form, query.element);
    }

    // The type, and for a type of the configuration its kind and id; the
    // items are an enumeration's values.
    void getTypeRestrictionProperties(FormElementQuery& query, FormElementAnswer& answer) override {
        const ComPtr<IOpenForm> form = requireOpenForm(query.contextObject.get());
        query.text = attributeType(*form, query.element);
        answer.properties.clear();
        answer.items.clear();
        if (query.text.empty()) return;
        answer.properties[u"type"] = query.text;
        for (const ConfigurationType& type : configuration_->types) {
            if (type.fullName != query.text) continue;
            answer.properties[u"kind"] = type.kindName();
            answer.properties[u"typeId"] = core::to_string(type.id);
            for (const EnumerationValue& value : type.values) answer.items.push_back(value.name);
        }
    }

    // The titles of the elements in the session's language: of those `names`
    // lists, or of every element when it lists none; the answer's items
    // name them in the tree's order.
    void getElementsPresentation(FormElementAnswer& answer, FormElementQuery& query,
                                 std::map<WString, WString>& presentations, std::set<WString>& names) override {
        const ComPtr<IOpenForm> form = requireOpenForm(query.contextObject.get());
        presentations.clear();
        answer.items.clear();
        const bool all = names.empty();
        forEachElement(form->elements(), [&](const FormElementDescription& element) {
            if (!all && !names.contains(element.name)) return;
            presentations[element.name] = textInLanguage(element.titles, language_);
            answer.items.push_back(element.name);
        });
        if (all) names.insert(answer.items.begin(), answer.items.end());
    }

    // The settings of query.element, or of every element when it names none.
    void clearUserSettings(FormElementQuery& query) override {
        const ComPtr<IOpenForm> form = requireOpenForm(query.contextObject.get());
        IOpenForm::ElementSettings settings;
        if (!query.element.empty()) {
            settings = form->elementSettings();
            settings.erase(query.element);
        }
        form->setElementSettings(std::move(settings));
    }

    // The query's settings join those kept for its element.
    void saveElementSettings(FormElementQuery& query) override {
        const ComPtr<IOpenForm> form = requireOpenForm(query.contextObject.get());
        const std::vector<FormElementDescription> elements = form->elements();
        const FormElementDescription* element = findElement(elements, query.element);
        if (!element)
            raiseFailure("IDS_FORMS_ELEMENT_NOT_FOUND", u"The form %s has no element %s",
                         {form->description().name, query.element});
        IOpenForm::ElementSettings settings = form->elementSettings();
        for (const auto& [name, value] : query.settings) settings[element->name][name] = value;
        form->setElementSettings(std::move(settings));
    }

    // The form keeps its state: its values are those the client sent last.
    void synchronize(FormElementQuery& query) override { requireOpenForm(query.contextObject.get()); }
    void synchException(SynchExceptionParam&, SynchExceptionResult&) override {}

    // Moves `dragged` before `to`, or to the end of the root for MainElement.
    bool moveElement(core::IUnknown* object, const WString& dragged, const WString& to) override {
        const ComPtr<IOpenForm> form = requireOpenForm(object);
        Elements elements = form->elements();
        const FormElementDescription* moved = findElement(elements, dragged);
        const bool toRoot = to.equalsNoCase(kRootElementName);
        if (!moved || (!toRoot && !findElement(elements, to))) return false;
        if (moved->name.equalsNoCase(to) || findElement(moved->children, to)) return false;
        std::optional<FormElementDescription> element = extractElement(elements, dragged);
        if (toRoot)
            elements.push_back(std::move(*element));
        else
            insertBefore(elements, to, *element);
        form->setElements(std::move(elements));
        return true;
    }

    // --- forms by identifier ---------------------------------------------------

    void findFormByUuid(ComPtr<core::IUnknown>& form, const Guid& uuid) override {
        form = descriptionObject(configuration_->findForm(uuid));
    }
    void findForm(ComPtr<core::IUnknown>& form, const CompositeID& formId, const CompositeID& altFormId) override {
        form = descriptionObject(formOf(formId, altFormId));
    }

    // --- descriptions ----------------------------------------------------------

    void getLayouterDescription(LayouterDescription& description, const CompositeID& formId,
                                const CompositeID& altFormId, const FormLayoutInputs&,
                                std::map<WString, WString>&) override {
        description.layouter = nullptr;
        const FormDescription* form = formOf(formId, altFormId);
        description.text = form ? form->layout : WString();
    }

    // A text value per attribute: its name, ": " and its type ("Price: Number").
    bool getDataDescriptions(const CompositeID& formId, const CompositeID& altFormId,
                             std::vector<ComPtr<core::IUnknown>>& descriptions) override {
        descriptions.clear();
        const FormDescription* form = formOf(formId, altFormId);
        if (!form) return false;
        for (const FormAttributeDescription& attribute : form->attributes)
            descriptions.emplace_back(core::create_text_value(attribute.name + u": " + attribute.type));
        return true;
    }

    // The methods the server's build of the form's module keeps, each with itself as its twin.
    bool getMethodDescriptions(const CompositeID& formId,
                               std::vector<std::pair<MethodDef, MethodDef>>& methods) override {
        methods.clear();
        const FormDescription* form = configuration_->findForm(formId.objectId);
        if (!form) return false;
        const ComPtr<IModuleRuntime> runtime = buildModule(*form);
        for (std::int32_t i = 0; i < runtime->getMethodCount(); ++i) {
            MethodDef definition;
            bool exported = false;
            runtime->getMethodDef(i, definition, exported);
            methods.emplace_back(definition, definition);
        }
        return true;
    }

    bool getDescriptions(const CompositeID& formId, const CompositeID& altFormId, const FormLayoutInputs&,
                         FormDescriptions& descriptions, std::map<WString, WString>&) override {
        descriptions = FormDescriptions();
        const FormDescription* form = formOf(formId, altFormId);
        if (!form) return false;
        for (const FormAttributeDescription& attribute : form->attributes) {
            descriptions.list1.push_back(attribute.name);
            descriptions.list2.push_back(attribute.type);
        }
        return true;
    }

    bool getModule(const CompositeID& formId, std::vector<std::pair<MethodRef, MethodRef>>& modules) override {
        modules.clear();
        const FormDescription* form = configuration_->findForm(formId.objectId);
        if (!form) return false;
        modules.emplace_back(formModuleRef(*form), formModuleRef(*form));
        return true;
    }
    bool getDescriptionModules(const CompositeID& formId, std::vector<DescriptionModuleEntry>& modules) override {
        return getDescriptionModulesByUuid(formId.objectId, modules);
    }
    bool getDescriptionModulesByUuid(const Guid& uuid, std::vector<DescriptionModuleEntry>& modules) override {
        modules.clear();
        const FormDescription* form = configuration_->findForm(uuid);
        if (!form) return false;
        modules.push_back(DescriptionModuleEntry{formModuleRef(*form), formModuleRef(*form)});
        return true;
    }

    // The configuration has no business processes: no point values.
    void getBpPointValues(const Guid&, IBpPointValueList*) override {}

    void getFormattedDocumentPictureStore(ComPtr<core::IUnknown>& store,
                                          const PutFormattedDocumentPictureParam&) override {
        store = core::createObject<IFormattedDocumentPictureStore>(IFormattedDocumentPictureStore::clsid);
        if (!store)
            raiseFailure("IDS_FORMS_NO_PICTURE_STORE", u"The platform has no store of formatted document pictures");
    }

    // The types of the configuration are available; other ids are not.
    void getTypesAvailability(const std::vector<Guid>& first, const std::vector<Guid>& second,
                              std::vector<bool>& answer) override {
        answer.clear();
        for (const std::vector<Guid>* list : {&first, &second})
            for (const Guid& id : *list) answer.push_back(configuration_->findType(id) != nullptr);
    }

    // The key names a report, whose settings are exported whole: the demo's
    // report forms show no part of them apart. A key of no report exports none.
    void getSettingsForExport(const NString& key, const std::vector<CompositeID>&, Value& settings) override {
        const auto found = DataCompositionBackend(configuration_, language_).settingsForExport(key);
        settings = found ? Value(ComPtr<core::IUnknown>(found)) : Value();
    }

private:
    const FormDescription* formOf(const CompositeID& formId, const CompositeID& altFormId) const {
        const FormDescription* form = configuration_->findForm(formId.objectId);
        return form ? form : configuration_->findForm(altFormId.objectId);
    }

    ComPtr<core::IUnknown> descriptionObject(const FormDescription* form) const {
        if (!form) return nullptr;
        return ComPtr<core::IUnknown>(
            createFormDescriptionObject(configuration_, *form, formCompositeId(*form, formTypeNumber(*form))));
    }

    // An item form opened for a row shows the row's values; a list form's
    // tables hold the rows of its catalog.
    std::map<WString, Value> initialValues(const FormDescription& form, const Guid& objectId) const {
        std::map<WString, Value> values;
        const ConfigurationType* owner = configuration_->findType(form.ownerType);
        if (!owner) return values;
        if (formTypeNumber(form) == kListFormType) {
            for (const FormAttributeDescription& attribute : form.attributes)
                if (attribute.type == kTableType) values[attribute.name] = tableOfRows(*owner);
            return values;
        }
        if (objectId.isNull()) return values;
        const auto row = std::find_if(owner->rows.begin(), owner->rows.end(),
                                      [&](const CatalogRow& candidate) { return candidate.ref == objectId; });
        if (row == owner->rows.end())
            raiseFailure("IDS_FORMS_ROW_NOT_FOUND", u"The catalog %s has no row %s",
                         {owner->name, core::to_string(objectId)});
        for (const FormAttributeDescription& attribute : form.attributes)
            if (const auto it = row->values.find(attribute.name); it != row->values.end())
                values[attribute.name] = attributeValue(attribute.type, it->second);
        return values;
    }

    // The attribute the element shows: the first step of its data path, or
    // the attribute of the element's own name; its type, empty for none (or
    // for a path into a table's columns).
    static WString attributeType(IOpenForm& form, const WString& elementName) {
        const std::vector<FormElementDescription> elements = form.elements();
        const FormElementDescription* element = findElement(elements, elementName);
        WString path = element && !element->dataPath.empty() ? element->dataPath : elementName;
        if (path.find(u'.') != WString::npos) return {};
        for (const FormAttributeDescription& attribute : form.description().attributes)
            if (attribute.name.equalsNoCase(path)) return attribute.type;
        return {};
    }

    // Only the methods marked AtServer may be called by a client.
    static void requireServerMethod(const FormDescription& form, const WString& name) {
        const auto method = std::find_if(form.module.methods.begin(), form.module.methods.end(),
                                         [&](const ModuleMethodDescription& m) { return m.name.equalsNoCase(name); });
        if (method == form.module.methods.end())
            raiseFailure("IDS_FORMS_METHOD_NOT_FOUND", u"The form %s has no method %s", {form.name, name});
        if (method->directive != kAtServer)
            raiseFailure("IDS_FORMS_METHOD_NOT_AT_SERVER", u"The method %s of the form %s is not a server method",
                         {method->name, form.name});
    }

    ComPtr<IModuleRuntime> buildModule(const FormDescription& form) const {
        const auto builder = core::query<IModuleBuilder>(context_ ? context_->getModuleBuilder().get() : nullptr);
        if (!builder) raiseFailure("IDS_FORMS_NO_MODULE_BUILDER", u"The session builds no modules");
        ModuleMethodRecord record;
        record.ref = formModuleRef(form);
        const auto runtime =
            core::query<IModuleRuntime>(builder->buildModule(record, false, false, false, false, nullptr).get());
        if (!runtime) raiseFailure("IDS_FORMS_NO_MODULE_BUILDER", u"The session builds no modules");
        return runtime;
    }

    // A server method of the form's module, built, with a call it can take.
    struct PreparedCall {
        ComPtr<IModuleRuntime> runtime;
        std::int32_t method = -1;
    };
    PreparedCall prepareServerMethod(const FormDescription& form, const MethodCallRecord& call) const {
        const WString name = methodName(call.method);
        requireServerMethod(form, name);
        PreparedCall prepared{buildModule(form)};
        prepared.method = prepared.runtime->findMethod(name);
        if (prepared.method < 0)
            raiseFailure("IDS_FORMS_METHOD_NOT_FOUND", u"The form %s has no method %s", {form.name, name});
        const std::int32_t declared = prepared.runtime->getParameterCount(prepared.method);
        if (call.parameters.size() > static_cast<std::size_t>(std::max(declared, 0)))
            raiseFailure("IDS_FORMS_TOO_MANY_PARAMETERS",
                         u"The method %s of the form %s takes fewer parameters than the call gives", {name, form.name});
        return prepared;
    }

    // Runs the method as a common module's call runs: a parameter the client
    // left out, or did not send at the end, takes its default; the record's
    // parameters receive what the method left in them.
    static void run(const PreparedCall& prepared, MethodCallRecord& call) {
        IModuleRuntime& runtime = *prepared.runtime;
        std::vector<Value*> parameters;
        std::deque<Value> trailing;
        for (std::size_t position = 0; position < call.parameters.size(); ++position) {
            MethodCallParameter& parameter = call.parameters[position];
            if (parameter.omitted)
                runtime.getParameterDefault(prepared.method, static_cast<std::int32_t>(position), parameter.value);
            parameters.push_back(&parameter.value);
        }
        const std::int32_t declared = runtime.getParameterCount(prepared.method);
        for (auto position = static_cast<std::int32_t>(call.parameters.size()); position < declared; ++position) {
            Value& value = trailing.emplace_back();
            runtime.getParameterDefault(prepared.method, position, value);
            parameters.push_back(&value);
        }
        runtime.callMethod(prepared.method, call.result, parameters);
    }

    // The rows of a catalog (value: the reference's text, presentation: the
    // description) or the values of an enumeration (value: the name,
    // presentation: in the session's language) whose Code, Description, name
    // or presentation holds the search text, up to the limit.
    void choose(const FormChoiceQuery& query, FormChoiceAnswer& answer, ConfigurationTypeKind kind) const {
        answer.items.clear();
        answer.more = false;
        answer.searchId = query.searchId;
        const ConfigurationType* type = configuration_->findType(query.typeId);
        if (!type || type->kind != kind) return;
        const std::uint32_t limit = query.limit == 0 ? kMaxChoiceItems : std::min(query.limit, kMaxChoiceItems);
        const WString search = query.searchText.trimmed().toLower();
        const auto add = [&](FormChoiceItem item, std::initializer_list<const WString*> searched) {
            if (!search.empty() && std::none_of(searched.begin(), searched.end(),
                                                [&](const WString* t) { return containsNoCase(*t, search); }))
                return true;
            if (answer.items.size() == limit) {
                answer.more = true;
                return false;
            }
            answer.items.push_back(std::move(item));
            return true;
        };
        static const WString none;
        if (kind == ConfigurationTypeKind::Enumeration) {
            for (const EnumerationValue& value : type->values) {
                const WString presentation = textInLanguage(value.presentations, language_);
                if (!add(FormChoiceItem{value.name, presentation}, {&value.name, &presentation})) return;
            }
            return;
        }
        for (const CatalogRow& row : type->rows) {
            const auto code = row.values.find(u"Code");
            const auto description = row.values.find(u"Description");
            const WString& codeText = code == row.values.end() ? none : code->second;
            const WString& descriptionText = description == row.values.end() ? none : description->second;
            if (!add(FormChoiceItem{core::to_string(row.ref), descriptionText}, {&codeText, &descriptionText})) return;
        }
    }

    const std::shared_ptr<const ApplicationConfiguration> configuration_;
    const WString language_;
    const ComPtr<IInfoBaseContext> context_;
};

}  // namespace

ComPtr<IManagedApplication> createManagedApplication(std::shared_ptr<const ApplicationConfiguration> configuration,
                                                     WString language, ComPtr<IInfoBaseContext> context) {
    if (!configuration) configuration = ApplicationConfiguration::empty();
    return core::makeObject<ManagedApplication, IManagedApplication>(std::move(configuration), std::move(language),
                                                                     std::move(context));
}

CompositeID formCompositeId(const FormDescription& form, std::int32_t type) {
    CompositeID id;
    id.type = type;
    id.objectId = form.id;
    id.flag = true;
    id.texts = std::make_shared<const std::map<WString, WString>>(std::map<WString, WString>{{u"en", form.name}});
    return id;
}

std::int32_t formTypeNumber(const FormDescription& form) {
    return form.kind == u"list" ? kListFormType : kItemFormType;
}

}  // namespace host
