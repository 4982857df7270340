// The stand-in data-composition system (DataCompositionSettings.cpp,
// DataCompositionSerializer.cpp, DataCompositionBackend.cpp): settings
// objects and their documents, the serializer of the settings editor's
// documents, and the back end that answers the editor from a report of the
// configuration (its fields are the attributes of the report's catalog).
#pragma once
#include <memory>

#include "components/Xml.h"
#include "host/ApplicationConfiguration.h"
#include "host/DataComposition.h"

namespace host {

// The most items a settings document or a query of the editor holds in one list.
inline constexpr std::size_t kMaxDcsListItems = 1024;

ComPtr<IDataCompositionSettings> createDataCompositionSettings(DcsSettingsData data);
// The settings of a report as the configuration describes them.
DcsSettingsData reportSettingsData(const ReportDescription& report);

// <Settings> in the settings namespace: <selection> with a <field> per
// field, <order> with <item field direction="asc|desc"/>, <filter> with
// <item field comparison value/>.
void writeSettingsDocument(xml2::IXmlWriter* writer, const DcsSettingsData& data);
// The settings of the <Settings> document element (the reader on it or
// before it); the reader is left on its end. Anything else, or a list past
// kMaxDcsListItems, raises kebo::KeboException.
DcsSettingsData readSettingsDocument(xml2::IXmlReader* reader);

ComPtr<IDataCompositionSerializer> createDataCompositionSerializer();

// The call target's operations of the settings editor, over the reports of
// a configuration; texts in the language given. An unknown report, field or
// action raises core::Exception.
class DataCompositionBackend {
public:
    DataCompositionBackend(std::shared_ptr<const ApplicationConfiguration> configuration, WString language);

    void getChildFields(const DcsQuery& record, DcsFieldList& fields) const;
    bool getFieldInfo(const DcsQuery& record, DcsField& field) const;
    void getParameters(const DcsQuery& record, DcsParameterList& parameters) const;
    void getSetupObjects(const DcsQuery& record, DcsSetupObjects& objects) const;
    void getSetupObjectSettings(ComPtr<core::IUnknown>& settings, const DcsQuery& record) const;
    void getAvailableCompareKinds(const DcsQuery& record, DcsCompareKinds& kinds) const;
    void getUserFieldInfosByExpressions(const DcsQuery& record, DcsUserFieldList& fields) const;
    void getUserFieldInfosByPresentationExpressions(const DcsQuery& record, DcsUserFieldList& fields) const;
    void getDefaultSettings(ComPtr<core::IUnknown>& settings, const DcsQuery& record) const;
    void reportLanguage(WString& language, const DcsQuery& record) const;
    void getAppearanceTemplates(const DcsQuery& record, DcsAppearanceTemplates& templates) const;
    void getAppearanceRestriction(const DcsQuery& record, DcsAppearanceRestriction& restriction) const;
    void getInitialInfo(const DcsQuery& record, DcsFieldList& fields, DcsParameterList& parameters, bool& hasSettings,
                        DcsSetupObjects& setupObjects) const;
    void getFieldInfos(const DcsQuery& record, DcsFieldList& fields) const;
    void startDetailsProcessingExecute(const DcsQuery& record, DcsDetailsProcessingResult& result) const;

    // The settings a report's form exports (the key names the report); null
    // for a key that names none.
    ComPtr<IDataCompositionSettings> settingsForExport(const NString& key) const;

private:
    const ReportDescription& report(const DcsQuery& record) const;
    const ConfigurationType& catalog(const ReportDescription& report) const;
    DcsFieldList fields(const ReportDescription& report) const;

    std::shared_ptr<const ApplicationConfiguration> configuration_;
    WString language_;
};

// The stream service's JSON writer: what is written through xml2::IXmlWriter
// becomes, when it is closed, one JSON value into the body: an element is
// {"name": ..., "attributes": {...}, "children": [...]} (the last two only
// when not empty), a text a string among the children. "<", ">" and "&" are
// written as \u003c, \u003e and \u0026, so the text cannot be read as markup.
ComPtr<xml2::IXmlWriter> createJsonTextWriter(ComPtr<core::IOutputStream> body);

}  // namespace host
