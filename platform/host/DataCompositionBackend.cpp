// The stand-in data-composition back end: the reports of the configuration,
// each over a catalog whose attributes are its fields. A field's type is
// "Number" when every row holds a number in it, the reference type of the
// enumeration of its name when the configuration has one, "String" otherwise.
#include <algorithm>

#include "DataCompositionServices.h"
#include "PlatformServices.h"

namespace host {

namespace {

constexpr std::u16string_view kNumberType = u"Number";
constexpr std::u16string_view kStringType = u"String";

// Puts the arguments in place of the %s marks in their order. It never returns, which lets
// catalog() end without a return statement after calling it.
[[noreturn]] void raiseFailure(const char* key, std::u16string_view fallback, std::initializer_list<std::u16string_view> arguments) {
    throw core::Exception(substitute(platformText(key, fallback), arguments));
}

WString attributeType(const ApplicationConfiguration& configuration, const ConfigurationType& catalog,
                      const WString& attribute) {
    // A catalog without rows starts as not numeric, since nothing shows what its attributes hold.
    // After that only a row that has a value but no number for the attribute rules "Number" out; a
    // row without the attribute is passed over. Rows holding 5, nothing and 7 give "Number"; rows
    // holding 5 and "abc" do not.
    bool number = !catalog.rows.empty();
    for (const CatalogRow& row : catalog.rows)
        if (row.values.count(attribute) && !row.numbers.count(attribute)) number = false;
    if (number) return WString(kNumberType);
    // Reached only by attributes that are not numeric, so "Number" wins over an enumeration of the
    // same name. The enumeration's view is preferred as the type name, with its full name used
    // when the view is empty.
    for (const ConfigurationType& type : configuration.types)
        if (type.kind == ConfigurationTypeKind::Enumeration && type.name == attribute) return type.view.empty() ? type.fullName : type.view;
    return WString(kStringType);
}

// Ignores case, so callers go on with the found field's name, which has the configuration's
// spelling, and not with the text they were asked for. The pointer leads into the given list and
// is good only while that list lives unchanged.
const DcsField* findField(const DcsFieldList& fields, const WString& name) {
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const DcsField& f) { return f.name.equalsNoCase(name); });
    return it == fields.end() ? nullptr : &*it;
}

}  // namespace

// The shared pointer keeps the configuration alive, and with it the references that report() and
// catalog() hand out from it.
DataCompositionBackend::DataCompositionBackend(std::shared_ptr<const ApplicationConfiguration> configuration,
                                               WString language)
    : configuration_(std::move(configuration)), language_(std::move(language)) {}

// Every query below goes through here first, so an unknown report raises before a caller's output
// is changed.
const ReportDescription& DataCompositionBackend::report(const DcsQuery& record) const {
    const ReportDescription* report = configuration_->findReport(record.report);
    if (!report) raiseFailure("IDS_DCS_REPORT_NOT_FOUND", u"The configuration has no report %s", {record.report});
    return *report;
}

const ConfigurationType& DataCompositionBackend::catalog(const ReportDescription& report) const {
    for (const ConfigurationType& type : configuration_->types)
        if (type.kind == ConfigurationTypeKind::Catalog && type.name == report.catalog) return type;
    raiseFailure("IDS_DCS_CATALOG_NOT_FOUND", u"The configuration has no catalog %s", {report.catalog});
}

// The attribute serves as both name and title, and no field is a folder. The list is built anew at
// each call, and typing an attribute can walk all rows of the catalog, so the cost grows with
// attributes times rows.
DcsFieldList DataCompositionBackend::fields(const ReportDescription& report) const {
    const ConfigurationType& type = catalog(report);
    DcsFieldList fields;
    for (const WString& attribute : type.attributes)
        fields.push_back({attribute, attribute, attributeType(*configuration_, type, attribute), false});
    return fields;
}

// The report's fields have no fields of their own.
void DataCompositionBackend::getChildFields(const DcsQuery& record, DcsFieldList& fields) const {
    // The parameter hides the method of the same name, hence this->. The list is built aside
    // first, so a missing report or catalog leaves the caller's list as it was.
    DcsFieldList all = this->fields(report(record));
    fields.clear();
    if (record.field.empty()) {
        fields = std::move(all);
        return;
    }
    // A known field is answered with the list just emptied; only an unknown one raises.
    if (!findField(all, record.field))
        raiseFailure("IDS_DCS_FIELD_NOT_FOUND", u"The report %s has no field %s", {record.report, record.field});
}

bool DataCompositionBackend::getFieldInfo(const DcsQuery& record, DcsField& field) const {
    const DcsFieldList all = fields(report(record));
    const DcsField* found = findField(all, record.field);
    // An unknown field is an answer here, not a failure, and the caller's field stays untouched.
    if (!found) return false;
    field = *found;
    return true;
}

// The fields asked that the report has, in the order asked; every field when none is asked.
void DataCompositionBackend::getFieldInfos(const DcsQuery& record, DcsFieldList& fields) const {
    DcsFieldList all = this->fields(report(record));
    fields.clear();
    if (record.texts.empty()) {
        fields = std::move(all);
        return;
    }
    // Names the report lacks are skipped, and a name asked twice is answered twice. The answer can
    // therefore be shorter than the request and cannot be matched to it by position.
    for (const WString& name : record.texts)
        if (const DcsField* found = findField(all, name)) fields.push_back(*found);
}

// The demo's reports take no parameters.
void DataCompositionBackend::getParameters(const DcsQuery& record, DcsParameterList& parameters) const {
    // Called for its check alone: an unknown report raises although nothing of it is needed. Other
    // methods below do the same.
    report(record);
    parameters.clear();
}

void DataCompositionBackend::getSetupObjects(const DcsQuery& record, DcsSetupObjects& objects) const {
    const ReportDescription& found = report(record);
    objects = {{u"Settings", textInLanguage(found.titles, language_)}};
}

// The one setup object stands for the report itself, so its settings are the default ones
// whichever object is asked for.
void DataCompositionBackend::getSetupObjectSettings(ComPtr<core::IUnknown>& settings, const DcsQuery& record) const {
    getDefaultSettings(settings, record);
}

void DataCompositionBackend::getAvailableCompareKinds(const DcsQuery& record, DcsCompareKinds& kinds) const {
    const DcsFieldList all = fields(report(record));
    const DcsField* field = findField(all, record.field);
    if (!field) raiseFailure("IDS_DCS_FIELD_NOT_FOUND", u"The report %s has no field %s", {record.report, record.field});
    // The comparison kinds follow from the type that attributeType chose: order comparisons for
    // numbers, text search for strings. What remains are enumeration references, which can be
    // looked up in a list.
    if (field->type == kNumberType)
        kinds = {u"Equal", u"NotEqual", u"Less", u"LessOrEqual", u"Greater", u"GreaterOrEqual", u"Filled", u"NotFilled"};
    else if (field->type == kStringType)
        kinds = {u"Equal", u"NotEqual", u"Contains", u"NotContains", u"Filled", u"NotFilled"};
    else
        kinds = {u"Equal", u"NotEqual", u"InList", u"NotInList", u"Filled", u"NotFilled"};
}

// An expression is valid when it names a field; it has the field's type.
void DataCompositionBackend::getUserFieldInfosByExpressions(const DcsQuery& record, DcsUserFieldList& fields) const {
    const DcsFieldList all = this->fields(report(record));
    fields.clear();
    for (const WString& expression : record.texts) {
        const DcsField* field = findField(all, expression);
        // Unlike getFieldInfos, each expression gets an entry in the order asked. An unknown one
        // is kept with an empty type and valid set to false, so answers match the request by
        // position.
        fields.push_back({expression, field ? field->type : WString(), field != nullptr});
    }
}

// A presentation of a field is a text.
void DataCompositionBackend::getUserFieldInfosByPresentationExpressions(const DcsQuery& record,
                                                                        DcsUserFieldList& fields) const {
    getUserFieldInfosByExpressions(record, fields);
    // Only valid entries are retyped; the others keep the empty type.
    for (DcsUserField& field : fields)
        if (field.valid) field.type = WString(kStringType);
}

void DataCompositionBackend::getDefaultSettings(ComPtr<core::IUnknown>& settings, const DcsQuery& record) const {
    settings = createDataCompositionSettings(reportSettingsData(report(record)));
}

void DataCompositionBackend::reportLanguage(WString& language, const DcsQuery& record) const {
    report(record);
    language = language_;
}

void DataCompositionBackend::getAppearanceTemplates(const DcsQuery& record, DcsAppearanceTemplates& templates) const {
    report(record);
    templates = {u"Default"};
}

void DataCompositionBackend::getAppearanceRestriction(const DcsQuery& record,
                                                      DcsAppearanceRestriction& restriction) const {
    report(record);
    restriction = {u"BackColor", u"TextColor", u"Font"};
}

void DataCompositionBackend::getInitialInfo(const DcsQuery& record, DcsFieldList& fields, DcsParameterList& parameters,
                                            bool& hasSettings, DcsSetupObjects& setupObjects) const {
    // The fields come first because they need both the report and its catalog: if either is
    // missing, this raises before any of the four outputs is changed.
    fields = this->fields(report(record));
    getParameters(record, parameters);
    hasSettings = true;
    getSetupObjects(record, setupObjects);
}

// "Order" puts the field first in the order (ascending), "Select" adds it to
// the selected fields; both answer the report's settings so changed.
void DataCompositionBackend::startDetailsProcessingExecute(const DcsQuery& record,
                                                           DcsDetailsProcessingResult& result) const {
    const ReportDescription& found = report(record);
    const DcsFieldList all = fields(found);
    const DcsField* field = findField(all, record.field);
    if (!field) raiseFailure("IDS_DCS_FIELD_NOT_FOUND", u"The report %s has no field %s", {record.report, record.field});
    // The changes are made to this local data, and the result is filled only at the end, so an
    // unknown action leaves it as it was.
    DcsSettingsData data = reportSettingsData(found);
    if (record.action.equalsNoCase(u"Order")) {
        // The field's old place goes before the new one is put in front, so it stands in the order
        // once: Name, Price ordered by Price becomes Price, Name. An earlier descending entry is
        // replaced by an ascending one.
        std::erase_if(data.order, [&](const DcsOrderItem& item) { return item.field == field->name; });
        data.order.insert(data.order.begin(), {field->name, false});
    } else if (record.action.equalsNoCase(u"Select")) {
        // A field already selected keeps its place and is not added a second time.
        if (std::find(data.selection.begin(), data.selection.end(), field->name) == data.selection.end())
            data.selection.push_back(field->name);
    } else {
        raiseFailure("IDS_DCS_ACTION_UNKNOWN", u"The details processing has no action %s", {record.action});
    }
    result.action = record.action;
    result.field = field->name;
    result.settings = createDataCompositionSettings(std::move(data));
}

// The key is the report's name in UTF-8. An unknown one gives null, where the query methods would
// raise.
ComPtr<IDataCompositionSettings> DataCompositionBackend::settingsForExport(const NString& key) const {
    const ReportDescription* report = configuration_->findReport(WString::fromUtf8(key));
    if (!report) return nullptr;
    return createDataCompositionSettings(reportSettingsData(*report));
}

}  // namespace host
