/*
 * Turns the text of a save request into a field map, and the map into the value it names.
 * Resolution tries the inline data first and goes to the session's storage only when there is no
 * "data" field. Typed inline data runs through a memory stream, a JSON reader and a data-object
 * factory, while a reference is followed by child indexes from a stored provider's object. A true
 * result from the inline reader means that "data" was present, not that `value` was set.
 */
#include "servers/root/DocumentData.h"

#include "answers/KeboSerializationContext.h"
#include "answers/ResponseDocument.h"
#include "core/Text.h"
#include "core/Value.h"
#include "host/Documents.h"
#include "host/Files.h"
#include "host/Modules.h"
#include "host/NamedObjects.h"

namespace zorvcore {
namespace {

constexpr std::u16string_view kJsonMediaType = u"application/json";

// The data text in a new memory stream, at its start.
core::ComPtr<core::IRandomAccessStream> textStream(const core::WString& text) {
    auto stream = core::create_memory_stream();
    {
        // The inner block ends the writer's life before the stream is flushed and rewound, so
        // nothing the writer does on closing can move the position after seek(0).
        core::OutputFileStream out(stream.get(), host::kUtf8EncodingName, true, core::kDefaultLineSeparator);
        out.write(text);
    }
    stream->flush();
    stream->seek(0);
    return stream;
}

}  // namespace

const core::WString* findDocumentField(const DocumentFieldMap& fields, std::u16string_view key) {
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
}

DocumentFieldMap parseDocumentFields(std::u16string_view text) {
    DocumentFieldMap fields;
    while (true) {
        // The last item has no separator after it: `end` is then npos, substr takes the rest, and
        // the loop stops only after storing it. Empty text is therefore one empty item and gives a
        // single entry with an empty key.
        const auto end = text.find(kDocumentEntrySeparator);
        const std::u16string_view item = text.substr(0, end);
        const auto separator = item.find(kDocumentFieldSeparator);
        // Writing "=" for U+0008 and ";" for U+000C, "a=1;b;a=2;c=3=4" gives a the value 2 and b
        // an empty value, and drops c. A later "A" replaces the value of "a", but the map keeps
        // the first spelling of the key.
        if (separator == item.npos) fields[core::WString(item)] = core::WString();
        else if (item.find(kDocumentFieldSeparator, separator + 1) == item.npos)
            fields[core::WString(item.substr(0, separator))] = core::WString(item.substr(separator + 1));
        if (end == text.npos) break;
        text.remove_prefix(end + 1);
    }
    return fields;
}

bool readInlineDocumentData(zorv::IRequestContext* context, const DocumentFieldMap& fields, host::Value& value) {
    const core::WString* data = findDocumentField(fields, u"data");
    if (!data) return false;
    const core::WString* type = findDocumentField(fields, u"#data");
    if (!type) {
        value = host::Value(core::ComPtr<core::IUnknown>(core::create_text_value(*data).get()));
        return true;
    }
    core::Guid typeId;
    // From here on every exit returns true, even with `value` untouched, because "data" was
    // present and resolveDocumentData must not go on to the reference.
    if (!core::from_string(std::u16string_view(*type), typeId)) return true;

    auto* readers = core::queryService<host::IDataReaderService>();
    const auto readerFactory = readers ? readers->getReaderFactory(core::WString(kJsonMediaType)) : nullptr;
    if (!readerFactory) return true;
    const auto factory = keboSource(context)->getSerializer();
    const auto stream = textStream(*data);
    const auto reader = readerFactory->openReader(stream.get(), factory.get(), core::NString(host::kUtf8EncodingName), 0);
    if (!reader) return true;
    KeboSerializationContext reading(serializationParent(context).get());
    // The reader is registered in the reading context before readFrom, which receives that context
    // along with the reader.
    reading.registerInterface(host::IDataObjectReader::iid, reader.get());
    const auto values = core::query<host::IDataObjectReaderFactory>(factory.get());
    if (!values) return true;
    value = host::Value(values->readFrom(reader.get(), &reading, typeId));
    return true;
}

bool resolveDocumentData(zorv::IRequestContext* context, host::IInfoBaseContext* infoBase,
                         const DocumentFieldMap& fields, host::Value& value) {
    // Inline data wins: when "data" is present, "dataKey" and "dataPath" are not looked at.
    if (readInlineDocumentData(context, fields, value)) return true;
    const core::WString* key = findDocumentField(fields, u"dataKey");
    if (!key) return false;
    const auto storage = infoBase->getSettingsStorage();
    const auto entry = storage ? storage->get(key->toNString()) : nullptr;
    const auto provider = core::query<host::INamedObjectProvider>(entry.get());
    if (!provider) return false;
    const core::WString* path = findDocumentField(fields, u"dataPath");
    if (!path) return false;

    provider->attach(infoBase);
    core::ComPtr<core::IUnknown> current = provider->currentObject();
    auto node = core::query<host::IContextObject>(current.get());
    std::u16string_view rest(*path);
    // For the path "2 0" the first round takes child 2 of the provider's object and the second
    // takes child 0 of that. One trailing space changes nothing, as the rest is then empty and the
    // loop ends.
    while (!rest.empty()) {
        const auto space = rest.find(u' ');
        const std::u16string_view part = rest.substr(0, space);
        rest = space == rest.npos ? std::u16string_view() : rest.substr(space + 1);
        // The test stands at the start of a step, so only objects that are descended from need
        // children; the last one reached may have none.
        if (!node) return false;
        const long index = core::string_tol(part);
        // A negative index is caught before the cast, which would turn -1 into 4294967295.
        current = index < 0 ? nullptr : node->getChild(static_cast<std::uint32_t>(index));
        node = core::query<host::IContextObject>(current.get());
    }
    value = host::Value(std::move(current));
    return true;
}

}  // namespace zorvcore
