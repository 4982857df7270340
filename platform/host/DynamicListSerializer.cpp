// The dynamic-list documents as the stand-in runtime reads and writes them.
// Children stand in the namespace "/8.2/managed-application/dynamic-list";
// readers take a root of any name, children in any namespace and order, and
// pass over elements they do not know.
//
// Query (read): <formRef> (the name the list's form is registered under),
// a <path> per attribute from the form to the list, <offset>, <count>, an
// <order attribute descending/> per order item, a <filter attribute>text</filter>
// per filter (no attribute: any), <search attribute>text</search>,
// <withSettings>. Save settings (read): <formRef>, <path>s, <order>s, <filter>s.
// The answer (written into DynamicListDSAnswer): <listSize>, <matched>, a
// <row number ref> per row holding a <value name>text</value> per attribute
// it has, then, when asked for, <settings> holding the list's <order>s and
// <filter>s in the data-composition settings namespace.
// Table info (read): <table>, <presentation>; written as a whole document,
// TableInfo holding <typeId>, <category>, <listFormId>, <known>, <text>.
//
// Bounds: lists take at most kMaxEntries entries, texts kMaxTextLength
// characters. Malformed input raises kebo::KeboException and leaves the
// record as it was.
#include <limits>

#include "DataObjectXml.h"
#include "DynamicListData.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "host/NamedObjects.h"

namespace host {

namespace {

constexpr std::size_t kMaxEntries = 256;
constexpr std::size_t kMaxTextLength = 1024;

constexpr std::u16string_view kDynamicListNamespacePath = u"/8.2/managed-application/dynamic-list";
constexpr std::u16string_view kSettingsNamespacePath = u"/8.1/data-composition-system/settings";

using Factory = IDynamicListSerializer::Factory;
using Reader = IDynamicListSerializer::Reader;
using Writer = IDynamicListSerializer::Writer;
using Context = IDynamicListSerializer::Context;

void requireWriter(Writer* writer, int line) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "writer != nullptr");
}

WString boundedText(Reader* reader) {
    WString text = readOwnText(reader);
    if (text.size() > kMaxTextLength) raiseNotReadable(reader, u"a text is too long");
    return text;
}

WString attributeOf(Reader* reader) {
    WString name;
    reader->getAttribute(u"attribute", {}, name);
    if (name.size() > kMaxTextLength) raiseNotReadable(reader, u"an attribute name is too long");
    return name;
}

bool booleanOf(std::u16string_view text, Reader* reader) {
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
    raiseNotReadable(reader, u"true or false is expected");
}

std::uint32_t numberOf(Reader* reader) {
    const WString digits = boundedText(reader).trimmed();
    std::size_t consumed = 0;
    const std::uint64_t value = core::string_toui64(digits, &consumed);
    if (digits.empty() || consumed != digits.size() || value > std::numeric_limits<std::uint32_t>::max())
        raiseNotReadable(reader, u"a number is expected");
    return static_cast<std::uint32_t>(value);
}

template <class Container, class Item>
void append(Reader* reader, Container& container, Item&& item) {
    if (container.size() >= kMaxEntries) raiseNotReadable(reader, u"too many entries");
    container.push_back(std::forward<Item>(item));
}

// What a query and a save request share: the list's name and path, and its
// order and filters; false when the element is none of them.
bool readListElement(Reader* reader, NString& name, std::vector<WString>& path, DynamicListSettings& settings) {
    const WString element = reader->localName();
    if (element == u"formRef") {
        const WString text = boundedText(reader).trimmed();
        if (text.empty()) raiseNotReadable(reader, u"a form reference is empty");
        name = text.toNString();
    } else if (element == u"path") {
        const WString text = boundedText(reader).trimmed();
        if (text.empty()) raiseNotReadable(reader, u"a path element is empty");
        append(reader, path, text);
    } else if (element == u"order") {
        CatalogOrder order{attributeOf(reader), false};
        WString descending;
        if (reader->getAttribute(u"descending", {}, descending)) order.descending = booleanOf(descending, reader);
        if (order.attribute.empty()) raiseNotReadable(reader, u"an order names no attribute");
        skipElement(reader);
        append(reader, settings.order, std::move(order));
    } else if (element == u"filter") {
        CatalogFilter filter{attributeOf(reader), {}};
        filter.text = boundedText(reader);
        append(reader, settings.filters, std::move(filter));
    } else {
        return false;
    }
    return true;
}

// The object the name is registered under, through the resolver the
// reading context holds; null without one or for a name of none.
ComPtr<core::IUnknown> locate(Context* context, const NString& name) {
    ComPtr<core::IUnknown> object;
    if (name.empty() || !context) return object;
    const auto resolver = core::query<IContextObjectResolver>(context->findInterface(IContextObjectResolver::iid));
    if (resolver) resolver->resolve(object, name);
    return object;
}

template <class Child>
void readDocument(Reader* reader, Child&& child) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no document");
    readChildren(reader, child);
}

void writeSettings(Writer* writer, const DynamicListSettings& settings) {
    const WString ns = documentNamespace(kSettingsNamespacePath);
    for (const CatalogOrder& order : settings.order) {
        writer->writeStartElement(u"order", ns);
        writeAttributes(writer, {{u"attribute", order.attribute},
                                 {u"descending", order.descending ? WString(u"true") : WString(u"false")}});
        writer->writeEndElement();
    }
    for (const CatalogFilter& filter : settings.filters) {
        writer->writeStartElement(u"filter", ns);
        if (!filter.attribute.empty()) writer->writeAttribute(u"attribute", filter.attribute);
        writer->writeText(filter.text);
        writer->writeEndElement();
    }
}

class DynamicListSerializer final : public core::Counted<IDynamicListSerializer> {
public:
    void readQueryRequest(Factory*, Reader* reader, Context* context, DynamicListQueryRequest& request,
                          bool locateObject) override {
        DynamicListQueryRequest read;
        DynamicListSettings settings;
        readDocument(reader, [&] {
            if (readListElement(reader, read.name, read.path, settings)) return;
            const WString element = reader->localName();
            if (element == u"offset") read.offset = numberOf(reader);
            else if (element == u"count") read.count = numberOf(reader);
            else if (element == u"search") read.search = CatalogFilter{attributeOf(reader), boundedText(reader)};
            else if (element == u"withSettings") read.withSettings = booleanOf(boundedText(reader).trimmed(), reader);
            else skipElement(reader);
        });
        read.order = std::move(settings.order);
        read.filters = std::move(settings.filters);
        if (locateObject) read.contextObject = locate(context, read.name);
        request = std::move(read);
    }

    void writeQueryAnswer(Factory*, Writer* writer, Context*, const DynamicListQueryResult& result,
                          bool withSettings) override {
        requireWriter(writer, __LINE__);
        const WString ns = documentNamespace(kDynamicListNamespacePath);
        writeTextElements(writer, ns,
                          {{u"listSize", core::toWString(result.listSize)}, {u"matched", core::toWString(result.matched)}});
        for (const CatalogPageRow& row : result.rows) {
            writer->writeStartElement(u"row", ns);
            writeAttributes(writer, {{u"number", core::toWString(row.number)}, {u"ref", core::to_string(row.row.ref)}});
            for (const WString& attribute : result.attributes) {
                const auto value = row.row.values.find(attribute);
                if (value == row.row.values.end()) continue;
                writer->writeStartElement(u"value", ns);
                writer->writeAttribute(u"name", attribute);
                writer->writeText(value->second);
                writer->writeEndElement();
            }
            writer->writeEndElement();
        }
        if (!withSettings) return;
        writer->writeStartElement(u"settings", ns);
        writeSettings(writer, result.settings);
        writer->writeEndElement();
    }

    void readTableInfoRequest(Factory*, Reader* reader, Context*, TableInfoRequest& request,
                              bool& presentation) override {
        TableInfoRequest read;
        bool readPresentation = false;
        readDocument(reader, [&] {
            const WString element = reader->localName();
            if (element == u"table") read.table = boundedText(reader).trimmed();
            else if (element == u"presentation") readPresentation = booleanOf(boundedText(reader).trimmed(), reader);
            else skipElement(reader);
        });
        request = std::move(read);
        presentation = readPresentation;
    }

    void writeTableInfo(Factory*, Writer* writer, Context*, const Guid& typeId, std::uint32_t category,
                        const Guid& listFormId, bool known, const WString& text) override {
        requireWriter(writer, __LINE__);
        const WString ns = documentNamespace(kDynamicListNamespacePath);
        writer->writeStartElement(u"TableInfo", ns);
        writeTextElements(writer, ns,
                          {{u"typeId", core::to_string(typeId)},
                           {u"category", core::toWString(category)},
                           {u"listFormId", core::to_string(listFormId)},
                           {u"known", known ? WString(u"true") : WString(u"false")},
                           {u"text", text}});
        writer->writeEndElement();
    }

    void readSaveSettingsRequest(Factory*, Reader* reader, Context* context, DynamicListSaveRequest& request) override {
        DynamicListSaveRequest read;
        readDocument(reader, [&] {
            if (!readListElement(reader, read.name, read.path, read.settings)) skipElement(reader);
        });
        read.contextObject = locate(context, read.name);
        request = std::move(read);
    }
};

}  // namespace

ComPtr<IDynamicListSerializer> createDynamicListSerializer() {
    return core::makeObject<DynamicListSerializer, IDynamicListSerializer>();
}

}  // namespace host
