// The platform's data-object source of an infobase: its factory writes a
// value as one typed element, <Value xsi:type="xs:string">text</Value> in
// the data namespace, and gives the readers the stand-in type factory.
#include <string>

#include "DataCompositionServices.h"
#include "DataObjectXml.h"
#include "DataReaderServices.h"
#include "KeboTypeFactory.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "core/Base64.h"
#include "coreqx/Counted.h"
#include "host/Application.h"

namespace host {

namespace {

constexpr const char* kModule = "platform";
// Bytes of binary data encoded at a time (a multiple of 3: no padding inside).
constexpr std::size_t kBase64Chunk = 48 * 1024;

void writeBase64(xml2::IXmlWriter* writer, core::IBinaryDataValue* value) {
    const ComPtr<core::IRandomAccessStream> stream = value->getStream();
    if (!stream) return;
    std::string chunk(kBase64Chunk, '\0');
    for (;;) {
        std::size_t filled = 0;
        while (filled < chunk.size()) {
            const std::size_t n = stream->read(chunk.data() + filled, chunk.size() - filled);
            if (!n) break;
            filled += n;
        }
        if (!filled) break;
        writer->writeText(base64Text(std::string_view(chunk.data(), filled)));
        if (filled < chunk.size()) break;
    }
}

class KeboSource final
    : public core::Counted<IDataObjectFactory, kebo::IKeboFactory, IKeboSource, IDataObjectReaderFactory> {
public:
    KeboSource() : types_(createTypeFactoryHolder()) {}

    // The source is its own serializer: it keeps no state between calls.
    ComPtr<IDataObjectFactory> getSerializer() override { return ComPtr<IDataObjectFactory>(this); }

    // Settings are their settings document; a number is xs:decimal, binary data xs:base64Binary, any other value
    // its text as xs:string; no value at all is a nil element. The value
    // serializer and the flags change nothing.
    void writeValue(xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*, core::IUnknown* value,
                    core::IUnknown*, std::int32_t) override {
        if (!writer) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "writer != nullptr");
        if (const auto settings = core::query<IDataCompositionSettings>(value))
            return writeSettingsDocument(writer, settings->getData());
        const WString dataNamespace = documentNamespace(kDataNamespacePath);
        // Arrays and structures are platform values, written as writeTypedValue writes them.
        if (const Value platform{ComPtr<core::IUnknown>(value)};
            platform.typeCode() == Value::kArray || platform.typeCode() == Value::kStructure)
            return writeValueElement(writer, platform, kDataNamespacePath, u"Value");
        const auto binary = core::query<core::IBinaryDataValue>(value);
        const auto simple = core::query<core::IValue>(value);
        if (value && !binary && !simple) raiseNotWritable();
        writer->writeStartElement(u"Value", dataNamespace);
        writer->writeNamespace(u"xs", WString(kXmlSchemaNamespace));
        writer->writeNamespace(u"xsi", WString(kXmlSchemaInstanceNamespace));
        if (!value) {
            writer->writeAttribute(u"xsi:nil", u"true");
        } else if (binary) {
            writer->writeAttribute(u"xsi:type", u"xs:base64Binary");
            writeBase64(writer, binary.get());
        } else {
            const auto storable = core::query<core::IStorableValue>(value);
            const bool number = storable && storable->storageKind() == "number";
            writer->writeAttribute(u"xsi:type", number ? u"xs:decimal" : u"xs:string");
            writer->writeText(simple->getTextValue());
        }
        writer->writeEndElement();
    }

    // The value element that writeValue writes: nil, xs:base64Binary,
    // xs:decimal, or text (xs:string or no type). The value serializer and
    // the flags change nothing.
    ComPtr<core::IUnknown> readValue(xml2::IXmlReader* reader, kebo::IKeboSerializationContext*, core::IUnknown*,
                                     std::int32_t) override {
        if (!reader) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "reader != nullptr");
        if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the document holds no value");
        const WString instance(kXmlSchemaInstanceNamespace);
        WString attribute;
        if (reader->getAttribute(u"nil", instance, attribute) && attribute == u"true") {
            skipElement(reader);
            return nullptr;
        }
        WString type;
        reader->getAttribute(u"type", instance, type);
        const WString text = readOwnText(reader);
        if (type == u"xs:base64Binary") {
            std::string compact;
            for (char16_t c : text)
                if (!core::isSpace(c)) compact.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            const auto bytes = core::decode_base64(compact);
            if (!bytes) raiseNotReadable(reader, u"the binary data is no base64 text");
            return ComPtr<core::IUnknown>(core::create_binary_data_value(*bytes));
        }
        if (type == u"xs:decimal") {
            std::size_t consumed = 0;
            const core::Numeric number = core::Numeric::fromString(text, &consumed);
            if (text.empty() || consumed != text.size()) raiseNotReadable(reader, u"the number is no decimal");
            return ComPtr<core::IUnknown>(core::create_number_value(number));
        }
        return ComPtr<core::IUnknown>(core::create_text_value(text));
    }

    // Platform values (DesktopServices.cpp); the options change nothing.
    void writeTypedValue(xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*, const Value& value, std::int32_t,
                    const WString& namespacePath, const WString& name, std::int32_t, std::int32_t) override {
        writeValueElement(writer, value, namespacePath, name);
    }

    // Values of the type Settings of the data-composition settings: a
    // settings object read from its settings document.
    ComPtr<core::IUnknown> readTypedValue(xml2::IXmlReader* reader, kebo::IKeboSerializationContext*,
                                          const Guid& typeId) override {
        if (!reader) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "reader != nullptr");
        Guid settingsType;
        if (!types_->getTypeFactory()->findType(WString(kDataCompositionSettingsNamespacePath),
                                                WString(kDataCompositionSettingsTypeName), settingsType) ||
            typeId != settingsType)
            throw core::IllegalStateException(kModule, __LINE__, __FILE__, "the factory reads values of the type");
        return ComPtr<core::IUnknown>(createDataCompositionSettings(readSettingsDocument(reader)));
    }

    ComPtr<kebo::ITypeFactoryHolder> getTypeSystem() override { return types_; }

    // The documents read from JSON; the context changes nothing.
    ComPtr<core::IUnknown> readFrom(IDataObjectReader* reader, kebo::IKeboSerializationContext*,
                                    const Guid& typeId) override {
        return readJsonDocument(reader, typeId);
    }

private:
    ComPtr<kebo::ITypeFactoryHolder> types_;
};

}  // namespace

WString base64Text(std::string_view bytes) { return WString::fromAscii(core::encode_base64(bytes)); }

void raiseNotReadable(xml2::IXmlReader* reader, std::u16string_view fault) {
    const WString position = substitute(platformText("IDS_KEBO_POSITION_LINE", u"line %s, column %s"),
                                        {core::toWString(static_cast<std::int64_t>(reader->lineNumber())),
                                         core::toWString(static_cast<std::int64_t>(reader->columnNumber()))});
    throw kebo::KeboException(kebo::kValueNotReadable, WString(fault) + u" (" + position + u")");
}

void raiseNotWritable() {
    throw kebo::KeboException(kebo::kValueNotWritable, platformText("IDS_KEBO_ERROR_12", u"the value cannot be written"));
}

ComPtr<core::IUnknown> createKeboSource() { return core::makeObject<KeboSource, IDataObjectFactory>(); }

core::Result createKeboSourceInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<KeboSource>(outer, iid, out);
}

}  // namespace host
