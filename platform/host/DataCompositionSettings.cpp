// The stand-in data-composition settings: an object over the selected
// fields, the order and the filter of a report, and its settings document.
#include "DataCompositionServices.h"
#include "DataObjectXml.h"
#include "PlatformServices.h"
#include "XmlStreams.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Carries a report's selected fields, order and filter to a settings document and back.
// reportSettingsData copies the three lists out of a report description, and
// createDataCompositionSettings wraps such data in an object whose saveToStream passes it to
// writeSettingsDocument. readSettingsDocument goes the other way and returns plain data, refusing
// a document that strays from the expected elements. Writer and reader share this one namespace,
// so a change to it affects both.
WString settingsNamespace() { return documentNamespace(kDataCompositionSettingsNamespacePath); }

class DataCompositionSettings final : public core::Counted<IDataCompositionSettings> {
public:
    explicit DataCompositionSettings(DcsSettingsData data) : data_(std::move(data)) {}

    void saveToStream(core::IOutputStream* stream, std::int32_t) override {
        if (!stream) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "stream != nullptr");
        const ComPtr<xml2::IXmlWriter> writer = createXmlBodyWriter(ComPtr<core::IOutputStream>(stream));
        writeSettingsDocument(writer.get(), data_);
        writer->close();
    }
    DcsSettingsData getData() override { return data_; }

private:
    // Set once at construction and const from then on, so saveToStream and getData read it without
    // a lock, and callers of getData get their own copy.
    const DcsSettingsData data_;
};

// A blank value counts as a missing one. The value comes back untrimmed, unlike the text of a
// selected <field>, which readSettingsDocument trims.
WString requiredAttribute(xml2::IXmlReader* reader, std::u16string_view name) {
    WString value;
    if (!reader->getAttribute(WString(name), {}, value) || value.isBlank())
        raiseNotReadable(reader, u"an item of the settings lacks its attribute " + WString(name));
    return value;
}

// Calls `item` on each child <name> of the element the reader is on.
template <class Item>
void readItems(xml2::IXmlReader* reader, std::u16string_view name, std::size_t count, Item&& item) {
    readChildren(reader, [&] {
        if (reader->localName() != name || reader->namespaceUri() != settingsNamespace())
            raiseNotReadable(reader, u"only <" + WString(name) + u"> elements stand in this list of the settings");
        // The count is compared before it is raised, so exactly kMaxDcsListItems items pass and
        // the next one raises before its content is read.
        if (count++ == kMaxDcsListItems) raiseNotReadable(reader, u"a list of the settings holds too many items");
        item();
    });
}

}  // namespace

ComPtr<IDataCompositionSettings> createDataCompositionSettings(DcsSettingsData data) {
    return core::makeObject<DataCompositionSettings, IDataCompositionSettings>(std::move(data));
}

DcsSettingsData reportSettingsData(const ReportDescription& report) {
    DcsSettingsData data;
    data.selection = report.selection;
    for (const ReportSettingsOrder& order : report.order) data.order.push_back({order.field, order.descending});
    for (const ReportSettingsFilter& filter : report.filter)
        data.filter.push_back({filter.field, filter.comparison, filter.value});
    return data;
}

void writeSettingsDocument(xml2::IXmlWriter* writer, const DcsSettingsData& data) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "writer != nullptr");
    const WString ns = settingsNamespace();
    writer->writeStartElement(WString(kDataCompositionSettingsTypeName), ns);
    // All three lists are written even when empty. The reader is looser: it takes them in any
    // order and leaves a list empty when its element is absent.
    writer->writeStartElement(u"selection", ns);
    for (const WString& field : data.selection) writeTextElement(writer, u"field", ns, field);
    writer->writeEndElement();
    writer->writeStartElement(u"order", ns);
    for (const DcsOrderItem& item : data.order) {
        writer->writeStartElement(u"item", ns);
        // The direction is written for ascending items too, although the reader takes a missing
        // one as ascending.
        writeAttributes(writer, {{u"field", item.field}, {u"direction", item.descending ? u"desc" : u"asc"}});
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writer->writeStartElement(u"filter", ns);
    for (const DcsFilterItem& item : data.filter) {
        writer->writeStartElement(u"item", ns);
        writeAttributes(writer, {{u"field", item.field}, {u"comparison", item.comparison}, {u"value", item.value}});
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writer->writeEndElement();
}

DcsSettingsData readSettingsDocument(xml2::IXmlReader* reader) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the document holds no settings");
    const WString ns = settingsNamespace();
    if (reader->localName() != kDataCompositionSettingsTypeName || reader->namespaceUri() != ns)
        raiseNotReadable(reader, u"the document is no <Settings> of the data-composition settings");
    DcsSettingsData data;
    // One flag per list, at the index chosen below: selection 0, order 1, filter 2. A repeated
    // list is refused even if the first one was empty.
    bool seen[3] = {};
    readChildren(reader, [&] {
        const WString name = reader->localName();
        const int list = name == u"selection" ? 0 : name == u"order" ? 1 : name == u"filter" ? 2 : -1;
        // This must come before seen[list], as an unknown name gives the index -1.
        if (list < 0 || reader->namespaceUri() != ns) raiseNotReadable(reader, u"the settings hold an unknown element");
        if (seen[list]) raiseNotReadable(reader, u"a list of the settings is given twice");
        seen[list] = true;
        if (list == 0) {
            readItems(reader, u"field", 0, [&] {
                WString field = readOwnText(reader).trimmed();
                if (field.empty()) raiseNotReadable(reader, u"a selected field is empty");
                data.selection.push_back(std::move(field));
            });
        } else if (list == 1) {
            readItems(reader, u"item", 0, [&] {
                DcsOrderItem item{requiredAttribute(reader, u"field"), false};
                // The preset makes an item without a direction ascending. The comparison below is
                // exact, so "DESC" raises.
                WString direction = u"asc";
                reader->getAttribute(u"direction", {}, direction);
                if (direction != u"asc" && direction != u"desc")
                    raiseNotReadable(reader, u"the direction of an order item is asc or desc");
                item.descending = direction == u"desc";
                // The attributes are read before this call, which moves the reader past the item;
                // whatever the item contains is ignored.
                skipElement(reader);
                data.order.push_back(std::move(item));
            });
        } else {
            readItems(reader, u"item", 0, [&] {
                // Braced initialisers run left to right, so a missing field is reported before a
                // missing comparison. Only the value may be absent or blank.
                DcsFilterItem item{requiredAttribute(reader, u"field"), requiredAttribute(reader, u"comparison"), {}};
                reader->getAttribute(u"value", {}, item.value);
                skipElement(reader);
                data.filter.push_back(std::move(item));
            });
        }
    });
    return data;
}

}  // namespace host
