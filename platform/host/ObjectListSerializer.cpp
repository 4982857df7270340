// The documents of the object-list resource. A request is a root element of
// its own name with its children in any namespace; <list> (the list's name)
// comes first and once, the others at most once each in any order:
//
// ObjectListFragmentRequest: <list>, <path>, <indexes> (the row numbers to send).
// ObjectListSortRequest: <list>, <path>, a <field> per sort field (in their
// order), <text> (the direction of the fields that name none).
// ObjectListFindRequest: <list>, <path>, <settings> (32 hex digits), <value>
// (as the data-object factory writes a text or a number; required).
// ObjectListSearchStartRequest: the find request's and <searchId> (a UUID, required).
// ObjectListSearchFetchRequest: <searchId> (required) and <discard> ("true",
// "false", "1" or "0"), without <list>.
//
// Paths and indexes are unsigned decimal numbers separated by white space.
// Bounds: the body's size is the reader's; at most kMaxPathLength path
// elements, kMaxIndexes indexes, kMaxFields sort fields and texts of
// kMaxTextLength characters. A document of another shape raises
// kebo::KeboException and leaves the record as it was.
//
// Answers, in the resource's namespace:
// <ObjectListFragment [rowCount="n"]><indexes>..</indexes> and a
// <row number="n" ref="uuid"> per row sent, holding a <value name="..."> per
// attribute</ObjectListFragment> (rows and count only for a list);
// <ObjectListSortAnswer [list="name"]/> (the name of the list's form);
// <ObjectListFoundRows>numbers</ObjectListFoundRows>;
// <ObjectListSearchAnswer complete="true|false">numbers</ObjectListSearchAnswer>.
#include <charconv>
#include <utility>

#include "DataObjectXml.h"
#include "FormLists.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/ManagedForms.h"
#include "host/ObjectLists.h"

namespace host {

namespace {

constexpr std::u16string_view kObjectListNamespacePath = u"/8.2/uobjects";
constexpr std::size_t kMaxPathLength = 64;
constexpr std::size_t kMaxIndexes = 4096;
constexpr std::size_t kMaxFields = 64;
constexpr std::size_t kMaxTextLength = 4096;

void requireReader(xml2::IXmlReader* reader, int line) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "reader != nullptr");
}
void requireWriter(xml2::IXmlWriter* writer, int line) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "writer != nullptr");
}

WString boundedText(xml2::IXmlReader* reader) {
    WString text = readOwnText(reader);
    if (text.size() > kMaxTextLength) raiseNotReadable(reader, u"a text is too long");
    return text;
}

std::vector<std::uint32_t> readNumbers(xml2::IXmlReader* reader, std::size_t most) {
    const WString own = readOwnText(reader);
    // Room for the numbers at their longest and a blank after each.
    if (own.size() > most * 11 + kMaxTextLength) raiseNotReadable(reader, u"too many numbers");
    const std::string text = own.toUtf8();
    std::vector<std::uint32_t> numbers;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (;;) {
        while (at != end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')) ++at;
        if (at == end) return numbers;
        std::uint32_t number = 0;
        const auto [next, error] = std::from_chars(at, end, number, 10);
        if (error != std::errc() || (next != end && *next != ' ' && *next != '\t' && *next != '\r' && *next != '\n'))
            raiseNotReadable(reader, u"a list of unsigned numbers is expected");
        if (numbers.size() == most) raiseNotReadable(reader, u"too many numbers");
        numbers.push_back(number);
        at = next;
    }
}

bool readFlag(xml2::IXmlReader* reader) {
    const WString text = boundedText(reader).trimmed();
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
    raiseNotReadable(reader, u"a flag is \"true\" or \"false\"");
}

Guid readUuid(xml2::IXmlReader* reader) {
    Guid id;
    if (!core::from_string(std::u16string_view(boundedText(reader).trimmed()), id))
        raiseNotReadable(reader, u"a UUID is expected");
    return id;
}

SearchSettings readSettings(xml2::IXmlReader* reader) {
    const WString text = boundedText(reader).trimmed();
    SearchSettings settings{};
    if (text.size() != 2 * settings.size()) raiseNotReadable(reader, u"the search settings are 32 hex digits");
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const std::string pair = WString(text.substr(2 * i, 2)).toUtf8();
        const auto [end, error] = std::from_chars(pair.data(), pair.data() + pair.size(), settings[i], 16);
        if (error != std::errc() || end != pair.data() + pair.size())
            raiseNotReadable(reader, u"the search settings are 32 hex digits");
    }
    return settings;
}

// Reads up to the document element, which must have the name.
void readRoot(xml2::IXmlReader* reader, std::u16string_view name) {
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no root element");
    if (reader->localName() != name) raiseNotReadable(reader, u"the body holds another document");
}

// The common part of the requests that name a list: <list> first, <path>
// anywhere after it; `other` reads any other child (false: not one of the
// document's). Without a list name to fill the document names no list.
template <class Other>
void readRequest(xml2::IXmlReader* reader, std::u16string_view root, NString* listName,
                 std::vector<std::uint32_t>* path, Other&& other) {
    readRoot(reader, root);
    bool listSeen = false, pathSeen = false;
    std::vector<WString> seen;
    readChildren(reader, [&] {
        const WString element = reader->localName();
        if (listName && !listSeen) {
            if (element != u"list") raiseNotReadable(reader, u"the list's name comes first");
            listSeen = true;
            *listName = boundedText(reader).trimmed().toNString();
            return;
        }
        if (path && element == u"path") {
            if (pathSeen) raiseNotReadable(reader, u"one path is expected");
            pathSeen = true;
            *path = readNumbers(reader, kMaxPathLength);
            return;
        }
        if (!other(element)) raiseNotReadable(reader, u"an element stands out of place");
    });
    if (listName && !listSeen) raiseNotReadable(reader, u"the request names no list");
}

// An element that may stand once.
void once(xml2::IXmlReader* reader, bool& seen) {
    if (seen) raiseNotReadable(reader, u"an element stands twice");
    seen = true;
}

// Locates the record's list through the resolver; null when it names none.
ComPtr<IContextObject> locate(IUObjectsResolver* resolver, const NString& name) {
    if (!resolver) return nullptr;
    ComPtr<core::IUnknown> object;
    resolver->resolve(object, name);
    return core::query<IContextObject>(object.get());
}

// The find request's own children into the record; false for another element.
bool readFindChild(xml2::IXmlReader* reader, const WString& element, ObjectListFindRequest& read, bool& settingsSeen,
                   bool& valueSeen) {
    if (element == u"settings") {
        once(reader, settingsSeen);
        read.settings = readSettings(reader);
        return true;
    }
    if (element == u"value") {
        once(reader, valueSeen);
        read.value = readValueElement(reader);
        return true;
    }
    return false;
}

WString numbersText(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (const std::uint32_t number : numbers) {
        if (!text.empty()) text += ' ';
        text += std::to_string(number);
    }
    return WString::fromAscii(text);
}

void startAnswer(xml2::IXmlWriter* writer, std::u16string_view name) {
    writer->writeStartElement(WString(name), documentNamespace(kObjectListNamespacePath));
}

class ObjectListSerializer final : public core::Counted<IObjectListSerializer> {
public:
    // The fragment's object is located by the server itself.
    void readFragmentRequest(Factory*, Reader* reader, Context*, ObjectListFragmentRequest& request,
                             IUObjectsResolver*) override {
        requireReader(reader, __LINE__);
        ObjectListFragmentRequest read;
        bool indexesSeen = false;
        readRequest(reader, u"ObjectListFragmentRequest", &read.listName, &read.path, [&](const WString& element) {
            if (element != u"indexes") return false;
            once(reader, indexesSeen);
            read.indexes = readNumbers(reader, kMaxIndexes);
            return true;
        });
        request = std::move(read);
    }

    void readSortRequest(Factory*, Reader* reader, Context*, ObjectListSortRequest& request,
                         IUObjectsResolver* resolver) override {
        requireReader(reader, __LINE__);
        ObjectListSortRequest read;
        bool textSeen = false;
        readRequest(reader, u"ObjectListSortRequest", &read.listName, &read.path, [&](const WString& element) {
            if (element == u"field") {
                if (read.fields.size() == kMaxFields) raiseNotReadable(reader, u"too many sort fields");
                read.fields.push_back(boundedText(reader));
                return true;
            }
            if (element != u"text") return false;
            once(reader, textSeen);
            read.text = boundedText(reader);
            return true;
        });
        read.list = locate(resolver, read.listName);
        request = std::move(read);
    }

    void readFindRequest(Factory*, Reader* reader, Context*, ObjectListFindRequest& request,
                         IUObjectsResolver* resolver) override {
        requireReader(reader, __LINE__);
        ObjectListFindRequest read;
        bool settingsSeen = false, valueSeen = false;
        readRequest(reader, u"ObjectListFindRequest", &read.listName, &read.path, [&](const WString& element) {
            return readFindChild(reader, element, read, settingsSeen, valueSeen);
        });
        if (!valueSeen) raiseNotReadable(reader, u"the request gives no value");
        read.list = locate(resolver, read.listName);
        request = std::move(read);
    }

    void readSearchStartRequest(Factory*, Reader* reader, Context*, ObjectListSearchStartRequest& request,
                                IUObjectsResolver* resolver) override {
        requireReader(reader, __LINE__);
        ObjectListSearchStartRequest read;
        bool settingsSeen = false, valueSeen = false, idSeen = false;
        readRequest(reader, u"ObjectListSearchStartRequest", &read.listName, &read.path, [&](const WString& element) {
            if (element != u"searchId") return readFindChild(reader, element, read, settingsSeen, valueSeen);
            once(reader, idSeen);
            read.searchId = readUuid(reader);
            return true;
        });
        if (!valueSeen) raiseNotReadable(reader, u"the request gives no value");
        if (!idSeen) raiseNotReadable(reader, u"the request gives no search id");
        read.list = locate(resolver, read.listName);
        request = std::move(read);
    }

    void readSearchFetchRequest(Factory*, Reader* reader, Context*, ObjectListSearchFetchRequest& request) override {
        requireReader(reader, __LINE__);
        ObjectListSearchFetchRequest read;
        bool idSeen = false, discardSeen = false;
        readRequest(reader, u"ObjectListSearchFetchRequest", nullptr, nullptr, [&](const WString& element) {
            if (element == u"searchId") {
                once(reader, idSeen);
                read.searchId = readUuid(reader);
                return true;
            }
            if (element != u"discard") return false;
            once(reader, discardSeen);
            read.discard = readFlag(reader) ? 1 : 0;
            return true;
        });
        if (!idSeen) raiseNotReadable(reader, u"the request gives no search id");
        request = read;
    }

    void writeFragment(Factory*, Writer* writer, Context*, const ObjectListFragment& answer) override {
        requireWriter(writer, __LINE__);
        startAnswer(writer, u"ObjectListFragment");
        std::vector<CatalogPageRow> rows;
        const auto list = core::query<IObjectListRows>(answer.object.get());
        if (list) writer->writeAttribute(u"rowCount", core::toWString(std::int64_t(list->rowsAt(answer.indexes, rows))));
        writeTextElement(writer, u"indexes", documentNamespace(kObjectListNamespacePath), numbersText(answer.indexes));
        for (const CatalogPageRow& row : rows) {
            writer->writeStartElement(u"row", documentNamespace(kObjectListNamespacePath));
            writeAttributes(writer, {{u"number", core::toWString(std::int64_t(row.number))},
                                     {u"ref", core::to_string(row.row.ref)}});
            for (const auto& [name, value] : row.row.values) {
                writer->writeStartElement(u"value", documentNamespace(kObjectListNamespacePath));
                writer->writeAttribute(u"name", name);
                writer->writeText(value);
                writer->writeEndElement();
            }
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }

    void writeSortAnswer(Factory*, Writer* writer, Context*, IContextObject* list) override {
        requireWriter(writer, __LINE__);
        startAnswer(writer, u"ObjectListSortAnswer");
        if (const auto form = core::query<IManagedForm>(list)) writer->writeAttribute(u"list", form->getReference().toWString());
        writer->writeEndElement();
    }

    void writeFindAnswer(Factory*, Writer* writer, Context*, const RowNumbers& rows) override {
        requireWriter(writer, __LINE__);
        startAnswer(writer, u"ObjectListFoundRows");
        writer->writeText(numbersText(rows));
        writer->writeEndElement();
    }

    void writeSearchAnswer(Factory*, Writer* writer, Context*, const ObjectListSearchAnswer& answer) override {
        requireWriter(writer, __LINE__);
        startAnswer(writer, u"ObjectListSearchAnswer");
        writer->writeAttribute(u"complete", answer.complete ? u"true" : u"false");
        writer->writeText(numbersText(answer.rows));
        writer->writeEndElement();
    }
};

}  // namespace

ComPtr<IObjectListSerializer> createObjectListSerializer() {
    return core::makeObject<ObjectListSerializer, IObjectListSerializer>();
}

}  // namespace host
