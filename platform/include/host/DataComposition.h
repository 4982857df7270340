// The data-composition system as the report-settings dialogs reach it: the
// settings object, the records the call target fills for the settings
// editor, and the serializer that reads and writes them as documents
// (ICallSerializers::getDataCompositionSerializer).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Streams.h"
#include "host/Application.h"
#include "host/Desktop.h"

namespace host {

// The namespace path of the settings documents and of the data-object type
// "Settings" they are read as.
inline constexpr std::u16string_view kDataCompositionSettingsNamespacePath = u"/8.1/data-composition-system/settings";
inline constexpr std::u16string_view kDataCompositionSettingsTypeName = u"Settings";

// What a report's settings hold: the fields selected, the order of the rows
// and the filter they pass.
struct DcsOrderItem {
    WString field;
    bool descending = false;
};
struct DcsFilterItem {
    WString field;
    WString comparison;  // one of the comparison kinds of the field's type
    WString value;
};
struct DcsSettingsData {
    std::vector<WString> selection;
    std::vector<DcsOrderItem> order;
    std::vector<DcsFilterItem> filter;
    bool operator==(const DcsSettingsData&) const = default;
};

// A data-composition settings object.
struct IDataCompositionSettings : core::IUnknown {
    static constexpr Guid iid = core::guid("4C8E2A71-6B3D-4F95-A0C7-1E9D5B2F8A36");
    // Writes the settings document (UTF-8 XML) to the stream; the flags are 0.
    virtual void saveToStream(core::IOutputStream* stream, std::int32_t flags) = 0;
    virtual DcsSettingsData getData() = 0;
};

// The head every parameter record of the settings editor begins with.
struct DcsRecordHead {
    std::int32_t number = 0;
    std::array<Value, 4> values;
};

// The parameter record of the settings editor's queries: the report they
// are about and, as the query has them, a field (a data path such as
// "Price"), the parent of child fields, a details-processing action, and a
// list of texts (fields or expressions).
struct DcsQuery {
    DcsRecordHead head;
    WString report;
    WString field;
    WString action;
    std::vector<WString> texts;
};

// A field of a report: its data path, title, type name and whether it is a
// folder of further fields.
struct DcsField {
    WString name;
    WString title;
    WString type;
    bool folder = false;
};
using DcsFieldList = std::vector<DcsField>;

struct DcsParameter {
    WString name;
    WString title;
    WString type;
    WString value;
};
using DcsParameterList = std::vector<DcsParameter>;

// Setup objects of a report: pairs of an id and its presentation.
using DcsSetupObjects = std::vector<std::pair<WString, WString>>;

// The comparison kinds a field's filter may use.
using DcsCompareKinds = std::vector<WString>;

// A user field made of an expression: the type it has, or invalid.
struct DcsUserField {
    WString expression;
    WString type;
    bool valid = false;
};
using DcsUserFieldList = std::vector<DcsUserField>;

using DcsAppearanceTemplates = std::vector<WString>;
// The appearance parameters the report lets its settings change.
using DcsAppearanceRestriction = std::vector<WString>;

// The settings editor's opening: the report's fields, its parameters,
// whether it has settings of its own, and its setup objects.
struct DcsInitialInfo {
    DcsFieldList fields;
    DcsParameterList parameters;
    bool hasSettings = false;
    DcsSetupObjects setupObjects;
};

// The start of a details-processing action: the kind of what the client
// does next (11 until the call target says otherwise) and what it works on.
struct DcsDetailsProcessingResult {
    std::int32_t kind = 11;
    WString action;
    WString field;
    core::ComPtr<core::IUnknown> settings;  // the settings the action leads to; null: none
};

// Reads and writes the documents of the settings editor. Readers take the
// body's whole document; a malformed one raises kebo::KeboException (or the
// reader's xml2::XMLException) and leaves the record as it was. Writers
// write the whole answer document.
struct IDataCompositionSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("B6D3F0A8-2E49-4C71-9D85-7A1C3E6B0F24");
    using Factory = IDataObjectFactory;
    using Reader = xml2::IXmlReader;
    using Writer = xml2::IXmlWriter;
    using Context = kebo::IKeboSerializationContext;

    virtual void writeSettings(Factory* factory, Writer* writer, Context* context,
                               IDataCompositionSettings* settings) = 0;
    // The settings object of a settings document.
    virtual void readSettings(core::ComPtr<IDataCompositionSettings>& settings, Factory* factory, Reader* reader,
                              Context* context) = 0;
    virtual void readReportLanguage(Factory* factory, Reader* reader, Context* context, DcsQuery& record) = 0;
    virtual void readGetParameters(Factory* factory, Reader* reader, Context* context, DcsQuery& record) = 0;
    virtual void readGetChildFields(Factory* factory, Reader* reader, Context* context, DcsQuery& record) = 0;
    virtual void writeFieldList(Factory* factory, Writer* writer, Context* context, const DcsFieldList& fields) = 0;
    virtual void readGetFieldInfo(Factory* factory, Reader* reader, Context* context, DcsQuery& record) = 0;
    virtual void writeGetFieldInfo(Factory* factory, Writer* writer, Context* context, const DcsField& field) = 0;
    virtual void readGetFieldInfos(Factory* factory, Reader* reader, Context* context, DcsQuery& record) = 0;
    virtual void writeGetParametersWC(Factory* factory, Writer* writer, Context* context, const WString& name) = 0;
    virtual void writeGetParameters(Factory* factory, Writer* writer, Context* context,
                                    const DcsParameterList& parameters) = 0;
    virtual void readGetInitialInfo(Factory* factory, Reader* reader, Context* context, DcsQuery& record) = 0;
    virtual void writeGetInitialInfo(Factory* factory, Writer* writer, Context* context, const DcsFieldList& fields,
                                     const DcsParameterList& parameters, bool hasSettings,
                                     const DcsSetupObjects& setupObjects) = 0;
    virtual void writeGetSetupObjects(Factory* factory, Writer* writer, Context* context,
                                      const DcsSetupObjects& objects) = 0;
    virtual void readGetAvailableCompareKinds(Factory* factory, Reader* reader, Context* context,
                                              DcsQuery& record) = 0;
    virtual void writeGetAvailableCompareKinds(Factory* factory, Writer* writer, Context* context,
                                               const DcsCompareKinds& kinds) = 0;
    virtual void readGetUserFieldInfos(Factory* factory, Reader* reader, Context* context, DcsQuery& record) = 0;
    virtual void writeGetUserFieldInfos(Factory* factory, Writer* writer, Context* context,
                                        const DcsUserFieldList& fields) = 0;
    virtual void writeGetAppearanceTemplates(Factory* factory, Writer* writer, Context* context,
                                             const DcsAppearanceTemplates& templates) = 0;
    virtual void writeGetAppearanceRestriction(Factory* factory, Writer* writer, Context* context,
                                               const DcsAppearanceRestriction& restriction) = 0;
    virtual void readStartDetailsProcessingExecute(Factory* factory, Reader* reader, Context* context,
                                                   DcsQuery& record) = 0;
    virtual void writeStartDetailsProcessingExecute(Factory* factory, Writer* writer, Context* context,
                                                    const DcsDetailsProcessingResult& result) = 0;
};

}  // namespace host
