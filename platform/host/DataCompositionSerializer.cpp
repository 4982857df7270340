// The serializer of the settings editor's documents. A query is a document
// element of any name whose children are text elements of the settings
// namespace: <report> always, and as the query has them <field>, <action>
// and lists of <field> or <expression>. Answers are documents of the same
// namespace; fields, parameters and setup objects stand as attributes.
#include "DataCompositionServices.h"
#include "DataObjectXml.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// The root elements and their children must use this one namespace, as readQuery refuses children
// of any other.
WString settingsNamespace() { return documentNamespace(kDataCompositionSettingsNamespacePath); }
WString booleanText(bool value) { return value ? WString(u"true") : WString(u"false"); }

// What a query's document may hold beside <report>.
struct QueryShape {
    bool field = false;          // one <field>
    bool fieldRequired = false;
    bool action = false;         // one <action>, required
    const char16_t* list = nullptr;  // any number of elements of this name
};

// Reads the query; the record is replaced only when the whole document is read.
void readQuery(xml2::IXmlReader* reader, DcsQuery& record, const QueryShape& shape) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no query");
    const WString ns = settingsNamespace();
    // Filled in place of the caller's record, which is replaced as a whole in the last step. No
    // text or list from an earlier query can remain in it.
    DcsQuery query;
    bool report = false, field = false, action = false;
    readChildren(reader, [&] {
        const WString name = reader->localName();
        if (reader->namespaceUri() != ns) raiseNotReadable(reader, u"the query holds an element of another namespace");
        // The flag records that the element was there, not that it had text, so an empty <field/>
        // followed by a filled one is still a repeat. Trimming turns a text of blanks into an
        // empty one, which the checks after the loop treat as missing.
        const auto once = [&](bool& seen, WString& into) {
            if (seen) raiseNotReadable(reader, u"an element of the query is given twice");
            seen = true;
            into = readOwnText(reader).trimmed();
        };
        if (name == u"report") return once(report, query.report);
        if (name == u"field" && shape.field) return once(field, query.field);
        if (name == u"action" && shape.action) return once(action, query.action);
        if (shape.list && name == shape.list) {
            // Tested before the item is added, so the list can reach kMaxDcsListItems but not pass
            // it, however long the document is.
            if (query.texts.size() == kMaxDcsListItems) raiseNotReadable(reader, u"the query's list is too long");
            query.texts.push_back(readOwnText(reader).trimmed());
            return;
        }
        raiseNotReadable(reader, u"the query holds an unknown element <" + name + u">");
    });
    // These checks wait until all children are read, because the elements may come in any order.
    // An empty <field> that is not required passes and means the same as none: getChildFields then
    // answers all fields of the report.
    if (query.report.empty()) raiseNotReadable(reader, u"the query names no report");
    if (shape.fieldRequired && query.field.empty()) raiseNotReadable(reader, u"the query names no field");
    if (shape.action && query.action.empty()) raiseNotReadable(reader, u"the query names no action");
    record = std::move(query);
}

// The element's name is the caller's choice: "field" inside a list, "Field" when it is the whole
// answer.
void writeFieldElement(xml2::IXmlWriter* writer, const WString& ns, std::u16string_view name, const DcsField& field) {
    writer->writeStartElement(WString(name), ns);
    writeAttributes(writer, {{u"name", field.name},
                             {u"title", field.title},
                             {u"type", field.type},
                             {u"folder", booleanText(field.folder)}});
    writer->writeEndElement();
}

// An empty list still writes its outer element, so a reader can tell "no fields" from an answer
// without that part. The same holds for the parameters, setup objects and texts below.
void writeFields(xml2::IXmlWriter* writer, const WString& ns, std::u16string_view name, const DcsFieldList& fields) {
    writer->writeStartElement(WString(name), ns);
    for (const DcsField& field : fields) writeFieldElement(writer, ns, u"field", field);
    writer->writeEndElement();
}

void writeParameters(xml2::IXmlWriter* writer, const WString& ns, std::u16string_view name,
                     const DcsParameterList& parameters) {
    writer->writeStartElement(WString(name), ns);
    for (const DcsParameter& parameter : parameters) {
        writer->writeStartElement(u"parameter", ns);
        writeAttributes(writer, {{u"name", parameter.name},
                                 {u"title", parameter.title},
                                 {u"type", parameter.type},
                                 {u"value", parameter.value}});
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

void writeSetupObjects(xml2::IXmlWriter* writer, const WString& ns, std::u16string_view name,
                       const DcsSetupObjects& objects) {
    writer->writeStartElement(WString(name), ns);
    // Each pair is the object's id and its title in the user's language, such as "Settings" with
    // the title of the report.
    for (const auto& [id, presentation] : objects) {
        writer->writeStartElement(u"object", ns);
        writeAttributes(writer, {{u"id", id}, {u"presentation", presentation}});
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

// Takes two names, the outer element's and the one repeated for each text: "CompareKinds" with
// "kind", for example.
void writeTexts(xml2::IXmlWriter* writer, const WString& ns, std::u16string_view name, std::u16string_view item,
                const std::vector<WString>& texts) {
    writer->writeStartElement(WString(name), ns);
    for (const WString& text : texts) writeTextElement(writer, item, ns, text);
    writer->writeEndElement();
}

// The writing methods call this before anything else, so a null writer raises an exception and is
// never dereferenced.
void requireWriter(xml2::IXmlWriter* writer) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "writer != nullptr");
}

// Keeps no state between calls and makes no use of the factory and context arguments. Each query
// reader only picks the shape that readQuery enforces; the element names written here are the
// format its clients see, so changing one changes the protocol.
class DataCompositionSerializer final : public core::Counted<IDataCompositionSerializer> {
public:
    void writeSettings(Factory*, Writer* writer, Context*, IDataCompositionSettings* settings) override {
        // The settings are dereferenced in the next statement, so null must be refused first.
        if (!settings)
            throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "settings != nullptr");
        writeSettingsDocument(writer, settings->getData());
    }
    void readSettings(ComPtr<IDataCompositionSettings>& settings, Factory*, Reader* reader, Context*) override {
        // The caller's pointer is assigned only once the document has been read, so a failed
        // reading leaves the earlier settings in place.
        settings = createDataCompositionSettings(readSettingsDocument(reader));
    }

    void readReportLanguage(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        // The empty shape accepts <report> and nothing else; any further element makes the query
        // unreadable.
        readQuery(reader, record, {});
    }
    void readGetParameters(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        readQuery(reader, record, {});
    }
    // <field> names the parent; none: the report's own fields.
    void readGetChildFields(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        readQuery(reader, record, {.field = true});
    }
    void writeFieldList(Factory*, Writer* writer, Context*, const DcsFieldList& fields) override {
        requireWriter(writer);
        writeFields(writer, settingsNamespace(), u"Fields", fields);
    }
    void readGetFieldInfo(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        // Without a field there is nothing to look up, so here it is required, while
        // readGetChildFields lets it be absent.
        readQuery(reader, record, {.field = true, .fieldRequired = true});
    }
    void writeGetFieldInfo(Factory*, Writer* writer, Context*, const DcsField& field) override {
        requireWriter(writer);
        writeFieldElement(writer, settingsNamespace(), u"Field", field);
    }
    // The fields asked, as a list of <field>.
    void readGetFieldInfos(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        // With the single field switched off, each <field> goes into the record's texts. When none
        // is given the texts stay empty, which getFieldInfos answers with every field.
        readQuery(reader, record, {.list = u"field"});
    }
    void writeGetParametersWC(Factory*, Writer* writer, Context*, const WString& name) override {
        requireWriter(writer);
        const WString ns = settingsNamespace();
        writer->writeStartElement(u"ParametersWC", ns);
        // The name is written as the text of a child element, not as an attribute like those of
        // fields and parameters.
        writeTextElement(writer, u"name", ns, name);
        writer->writeEndElement();
    }
    void writeGetParameters(Factory*, Writer* writer, Context*, const DcsParameterList& parameters) override {
        requireWriter(writer);
        writeParameters(writer, settingsNamespace(), u"Parameters", parameters);
    }
    void readGetInitialInfo(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        readQuery(reader, record, {});
    }
    void writeGetInitialInfo(Factory*, Writer* writer, Context*, const DcsFieldList& fields,
                             const DcsParameterList& parameters, bool hasSettings,
                             const DcsSetupObjects& setupObjects) override {
        requireWriter(writer);
        const WString ns = settingsNamespace();
        writer->writeStartElement(u"InitialInfo", ns);
        // Must come before the three lists: an attribute belongs to the start tag, which is closed
        // once the first child is written.
        writer->writeAttribute(u"hasSettings", booleanText(hasSettings));
        // The same helpers write these parts and the separate answers. Only the names differ,
        // starting with a small letter here and with a capital when the part is a document of its
        // own.
        writeFields(writer, ns, u"fields", fields);
        writeParameters(writer, ns, u"parameters", parameters);
        writeSetupObjects(writer, ns, u"setupObjects", setupObjects);
        writer->writeEndElement();
    }
    void writeGetSetupObjects(Factory*, Writer* writer, Context*, const DcsSetupObjects& objects) override {
        requireWriter(writer);
        writeSetupObjects(writer, settingsNamespace(), u"SetupObjects", objects);
    }
    void readGetAvailableCompareKinds(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        readQuery(reader, record, {.field = true, .fieldRequired = true});
    }
    void writeGetAvailableCompareKinds(Factory*, Writer* writer, Context*, const DcsCompareKinds& kinds) override {
        requireWriter(writer);
        writeTexts(writer, settingsNamespace(), u"CompareKinds", u"kind", kinds);
    }
    // The expressions, as a list of <expression>.
    void readGetUserFieldInfos(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        readQuery(reader, record, {.list = u"expression"});
    }
    void writeGetUserFieldInfos(Factory*, Writer* writer, Context*, const DcsUserFieldList& fields) override {
        requireWriter(writer);
        const WString ns = settingsNamespace();
        writer->writeStartElement(u"UserFields", ns);
        // Invalid expressions are written too, marked by the valid attribute, so the client finds
        // an entry for each expression it sent, in the same order.
        for (const DcsUserField& field : fields) {
            writer->writeStartElement(u"field", ns);
            writeAttributes(writer,
                            {{u"expression", field.expression}, {u"type", field.type}, {u"valid", booleanText(field.valid)}});
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
    void writeGetAppearanceTemplates(Factory*, Writer* writer, Context*,
                                     const DcsAppearanceTemplates& templates) override {
        requireWriter(writer);
        writeTexts(writer, settingsNamespace(), u"AppearanceTemplates", u"template", templates);
    }
    void writeGetAppearanceRestriction(Factory*, Writer* writer, Context*,
                                       const DcsAppearanceRestriction& restriction) override {
        requireWriter(writer);
        writeTexts(writer, settingsNamespace(), u"AppearanceRestriction", u"parameter", restriction);
    }
    // <field> and <action>, both required.
    void readStartDetailsProcessingExecute(Factory*, Reader* reader, Context*, DcsQuery& record) override {
        // The action's name is only required to be present here; whether it is a known one is
        // decided by startDetailsProcessingExecute.
        readQuery(reader, record, {.field = true, .fieldRequired = true, .action = true});
    }
    void writeStartDetailsProcessingExecute(Factory*, Writer* writer, Context*,
                                            const DcsDetailsProcessingResult& result) override {
        requireWriter(writer);
        writer->writeStartElement(u"DetailsProcessing", settingsNamespace());
        writeAttributes(writer,
                        {{u"kind", core::toWString(std::int64_t{result.kind})}, {u"action", result.action},
                         {u"field", result.field}});
        // The settings follow the attributes as a nested element, and only when the result's
        // object answers IDataCompositionSettings. Otherwise DetailsProcessing carries its
        // attributes alone.
        if (const auto settings = core::query<IDataCompositionSettings>(result.settings.get()))
            writeSettingsDocument(writer, settings->getData());
        writer->writeEndElement();
    }
};

}  // namespace

ComPtr<IDataCompositionSerializer> createDataCompositionSerializer() {
    return core::makeObject<DataCompositionSerializer, IDataCompositionSerializer>();
}

}  // namespace host
