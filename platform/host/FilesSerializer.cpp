// The parameter documents of the files resource. Each is a root element of
// its own name with its children in any namespace, in this order:
//
// GetInfoBaseFileURLParams: <value>, <text>, <key>. The value and the key
// are written as the data-object factory writes a value, xsi:type
// "xs:string" with a text or "xs:decimal" with a number; the text is plain.
// SaveFilesToArchiveParams: <storageId> (a UUID), then a <file> per file,
// each holding <name> and <location> (neither empty) in any order.
//
// Bounds: the body's size is the reader's; at most kMaxFiles files and texts
// of kMaxTextLength characters. A document of another shape raises
// kebo::KeboException and leaves the record as it was.
#include <utility>

#include "DataObjectXml.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "coreqx/Counted.h"
#include "host/Desktop.h"
#include "host/Files.h"

namespace host {

namespace {

constexpr std::size_t kMaxFiles = 4096;
constexpr std::size_t kMaxTextLength = 4096;

void requireReader(xml2::IXmlReader* reader, int line) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "reader != nullptr");
}

WString boundedText(xml2::IXmlReader* reader) {
    WString text = readOwnText(reader);
    if (text.size() > kMaxTextLength) raiseNotReadable(reader, u"a text is too long");
    return text;
}

// Moves to the document element, which must have the name.
void readToRoot(xml2::IXmlReader* reader, std::u16string_view name) {
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no root element");
    if (reader->localName() != name) raiseNotReadable(reader, u"the body holds another document");
}

// The document element, which must have the name; `child` on each of its children.
template <class Child>
void readRoot(xml2::IXmlReader* reader, std::u16string_view name, Child&& child) {
    readToRoot(reader, name);
    readChildren(reader, child);
}

// The children of the element the reader is on, which must be those named,
// each once and in this order.
template <std::size_t N, class Child>
void readOrderedChildren(xml2::IXmlReader* reader, const std::u16string_view (&names)[N], Child&& child) {
    std::size_t next = 0;
    readChildren(reader, [&] {
        if (next == N || reader->localName() != names[next]) raiseNotReadable(reader, u"an element stands out of place");
        child(next++);
    });
    if (next != N) raiseNotReadable(reader, u"an element is missing");
}

// A value of the data-object factory's form that is a text or a number.
ComPtr<core::IUnknown> simpleValue(xml2::IXmlReader* reader) {
    const Value value = readValueElement(reader);
    if (value.isEmpty()) raiseNotReadable(reader, u"a value is a number or a text");
    return ComPtr<core::IUnknown>(value.object());
}

ComPtr<IFileEntry> readFile(xml2::IXmlReader* reader) {
    WString name, location;
    bool nameSeen = false, locationSeen = false;
    readChildren(reader, [&] {
        const WString element = reader->localName();
        if (element == u"name" && !nameSeen) {
            nameSeen = true;
            name = boundedText(reader);
        } else if (element == u"location" && !locationSeen) {
            locationSeen = true;
            location = boundedText(reader);
        } else {
            raiseNotReadable(reader, u"a file holds a name and a location");
        }
    });
    if (name.isEmpty() || location.isEmpty()) raiseNotReadable(reader, u"a file needs a name and a location");
    const auto entry = core::createObject<IFileEntry>(IFileEntry::clsid);
    if (!entry) throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "a file entry is made");
    entry->setFields(name, location);
    return entry;
}

class FilesSerializer final : public core::Counted<IFilesSerializer> {
public:
    void readInfoBaseFileUrlParams(IDataObjectFactory*, xml2::IXmlReader* reader, kebo::IKeboSerializationContext*,
                                   InfoBaseFileUrlParams& params) override {
        requireReader(reader, __LINE__);
        static constexpr std::u16string_view kChildren[] = {u"value", u"text", u"key"};
        InfoBaseFileUrlParams read;
        readToRoot(reader, u"GetInfoBaseFileURLParams");
        readOrderedChildren(reader, kChildren, [&](std::size_t index) {
            if (index == 0) read.value = simpleValue(reader);
            else if (index == 1) read.text = boundedText(reader);
            else read.key = simpleValue(reader);
        });
        params = std::move(read);
    }

    void readFilesArchiveParams(IDataObjectFactory*, xml2::IXmlReader* reader, kebo::IKeboSerializationContext*,
                                FilesArchiveParams& params) override {
        requireReader(reader, __LINE__);
        FilesArchiveParams read;
        bool idSeen = false;
        readRoot(reader, u"SaveFilesToArchiveParams", [&] {
            const WString element = reader->localName();
            if (!idSeen) {
                if (element != u"storageId") raiseNotReadable(reader, u"the storage id comes first");
                idSeen = true;
                if (!core::from_string(std::u16string_view(boundedText(reader).trimmed()), read.storageId))
                    raiseNotReadable(reader, u"the storage id is no UUID");
                return;
            }
            if (element != u"file") raiseNotReadable(reader, u"only files follow the storage id");
            if (read.entries.size() == kMaxFiles) raiseNotReadable(reader, u"too many files");
            read.entries.push_back(readFile(reader));
        });
        if (!idSeen) raiseNotReadable(reader, u"the parameters name no storage id");
        params = std::move(read);
    }
};

}  // namespace

ComPtr<IFilesSerializer> createFilesSerializer() { return core::makeObject<FilesSerializer, IFilesSerializer>(); }

}  // namespace host
