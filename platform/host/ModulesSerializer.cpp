// The documents of the modules resource, their children in the namespace of
// the path "/8.2/managed-application/modules". The root element of a
// written document is the caller's (ICallSerializers::beginDocument).
//
// ModulesDef: <flags>, <root> (the root entry), <list1>, <list2>, <list3>;
// an entry is <module ref name presentation value> with its children as
// <module>s. `ref` is the reference's text (formatModuleRefText), which a
// client sends back as it stands.
//
// MethodDefs: a <method name isFunction flag2> per method with a
// <parameter hasDefault byValue> per parameter; flags are decimals.
//
// MethodCall, the request: <method> (the method's name), a <parameter> per
// parameter in order, each either omitted="true" and empty, or holding its
// value (none: the empty value), then at most one <result> and any <id>s
// (UUIDs). MethodCall, the answer: <result> and a <parameter index> for each
// parameter passed by reference (byValue 0), with its value after the call;
// parameters passed by value are not written.
//
// A value is a <value> element: xsi:type="xs:decimal" with a number,
// xsi:type="xs:string" with a text, xsi:nil="true" (or no type and no text)
// for none. The reader takes the type's local part whatever its prefix,
// and refuses any other type, a number that is not one, and text in a nil
// value.
#include <algorithm>
#include <string>

#include "DataObjectXml.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace host {

namespace {

// Bounds of a request: the body's size is the reader's.
constexpr std::size_t kMaxCallParameters = 1024;
constexpr std::size_t kMaxCallIds = 1024;
// The deepest module tree written.
constexpr int kMaxModuleDepth = 64;

WString modulesNamespace() { return documentNamespace(kModulesNamespacePath); }
WString decimal(std::uint64_t value) { return core::toWString(value); }

void requireWriter(xml2::IXmlWriter* writer, int line) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "writer != nullptr");
}

// --- writing -------------------------------------------------------------------

void writeValue(xml2::IXmlWriter* writer, const Value& value) {
    writeValueElement(writer, value, WString(kModulesNamespacePath), u"value");
}

void writeEntry(xml2::IXmlWriter* writer, std::u16string_view name, const WString& ns, const ModuleDefsEntry& entry,
                int depth) {
    if (depth > kMaxModuleDepth) raiseNotWritable();
    const ModuleDescriptor& module = entry.descriptor;
    writer->writeStartElement(WString(name), ns);
    writeAttributes(writer, {{u"ref", formatModuleRefText(module.ref)},
                             {u"name", module.text1},
                             {u"presentation", module.text2},
                             {u"value", decimal(module.value)}});
    for (const ModuleDefsEntry& child : entry.children) writeEntry(writer, u"module", ns, child, depth + 1);
    writer->writeEndElement();
}

void writeEntries(xml2::IXmlWriter* writer, std::u16string_view name, const WString& ns,
                  const std::vector<ModuleDefsEntry>& entries) {
    writer->writeStartElement(WString(name), ns);
    for (const ModuleDefsEntry& entry : entries) writeEntry(writer, u"module", ns, entry, 1);
    writer->writeEndElement();
}

// --- reading -------------------------------------------------------------------

// "true" or "false" of an attribute; `absent` when it is not there.
bool flagAttribute(xml2::IXmlReader* reader, std::u16string_view name, const WString& ns, bool absent) {
    WString text;
    if (!reader->getAttribute(WString(name), ns, text)) return absent;
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
    raiseNotReadable(reader, u"a flag is true or false");
}

// The local part of a qualified name ("xs:decimal" → "decimal").
std::u16string_view localPart(std::u16string_view name) {
    const std::size_t colon = name.find(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

// The <value> element the reader is on; the reader is left on its end.
Value readValue(xml2::IXmlReader* reader) {
    const WString xsi(kXmlSchemaInstanceNamespace);
    const bool nil = flagAttribute(reader, u"nil", xsi, false);
    WString type;
    const bool typed = reader->getAttribute(u"type", xsi, type);
    const WString text = readOwnText(reader);
    if (nil || !typed) {
        if (!text.isBlank()) raiseNotReadable(reader, u"a nil or untyped value holds no text");
        return Value();
    }
    const std::u16string_view kind = localPart(type);
    if (kind == u"string") return Value(ComPtr<core::IUnknown>(core::create_text_value(text).get()));
    if (kind != u"decimal") raiseNotReadable(reader, u"a value is a number, a text or none");
    const WString digits = text.trimmed();
    std::size_t consumed = 0;
    const core::Numeric number = core::Numeric::fromString(digits, &consumed);
    if (digits.empty() || consumed != digits.size()) raiseNotReadable(reader, u"a number is expected");
    return Value(ComPtr<core::IUnknown>(core::create_number_value(number).get()));
}

// The element the reader is on: at most one <value> (none: the empty value).
Value readValueHolder(xml2::IXmlReader* reader) {
    Value value;
    bool seen = false;
    readChildren(reader, [&] {
        if (reader->localName() != u"value" || seen) raiseNotReadable(reader, u"one value is expected");
        seen = true;
        value = readValue(reader);
    });
    return value;
}

MethodCallParameter readParameter(xml2::IXmlReader* reader) {
    MethodCallParameter parameter;
    parameter.omitted = flagAttribute(reader, u"omitted", {}, false) ? 1 : 0;
    parameter.value = readValueHolder(reader);
    if (parameter.omitted && !parameter.value.isEmpty()) raiseNotReadable(reader, u"an omitted parameter has a value");
    return parameter;
}

// --- the serializer ------------------------------------------------------------

class ModulesSerializer final : public core::Counted<IModulesSerializer> {
public:
    // The method's definition; listed when it is exported. An index beyond
    // the module's methods is not listed.
    bool describeMethod(IModuleRuntime* module, std::int32_t method, MethodDef& definition) override {
        if (!module) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "module != nullptr");
        definition = MethodDef();
        if (method < 0 || method >= module->getMethodCount()) return false;
        bool exported = false;
        module->getMethodDef(method, definition, exported);
        return exported;
    }

    void writeMethodDefs(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                         const std::vector<MethodDef>& definitions) override {
        requireWriter(writer, __LINE__);
        const WString ns = modulesNamespace();
        for (const MethodDef& definition : definitions) writeMethodDefElement(writer, ns, definition);
    }

    void writeModulesDef(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                         const ModuleDefsAnswer& answer) override {
        requireWriter(writer, __LINE__);
        const WString ns = modulesNamespace();
        writeTextElement(writer, u"flags", ns, decimal(answer.flags));
        writeEntry(writer, u"root", ns, answer.root, 0);
        writeEntries(writer, u"list1", ns, answer.list1);
        writeEntries(writer, u"list2", ns, answer.list2);
        writeEntries(writer, u"list3", ns, answer.list3);
    }

    // The root's children in any namespace and order (parameters in theirs);
    // nothing but comments and white space may follow the root. The record
    // changes only when the whole document is read.
    void readMethodCall(IDataObjectFactory*, xml2::IXmlReader* reader, kebo::IKeboSerializationContext*,
                        MethodCallRecord& record) override {
        if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
        if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no root element");
        if (reader->localName() != u"MethodCall") raiseNotReadable(reader, u"the root element is not MethodCall");
        MethodCallRecord read;
        bool method = false, result = false;
        readChildren(reader, [&] {
            const WString name = reader->localName();
            if (name == u"method" && !method) {
                method = true;
                read.method = readOwnText(reader);
                if (read.method.isBlank()) raiseNotReadable(reader, u"the method has no name");
            } else if (name == u"parameter") {
                if (read.parameters.size() == kMaxCallParameters) raiseNotReadable(reader, u"too many parameters");
                read.parameters.push_back(readParameter(reader));
            } else if (name == u"result" && !result) {
                result = true;
                read.result = readValueHolder(reader);
            } else if (name == u"id") {
                if (read.ids.size() == kMaxCallIds) raiseNotReadable(reader, u"too many ids");
                Guid id;
                if (!core::from_string(std::u16string_view(readOwnText(reader).trimmed()), id))
                    raiseNotReadable(reader, u"an id is not a UUID");
                read.ids.push_back(id);
            } else {
                raiseNotReadable(reader, u"a call holds an unknown or repeated element");
            }
        });
        if (!method) raiseNotReadable(reader, u"the call names no method");
        while (reader->read())
            if (!isBlankNode(reader->nodeType())) raiseNotReadable(reader, u"the call's root element is followed by more");
        record = std::move(read);
    }

    void writeMethodCallAnswer(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                               const MethodDef& definition, const MethodCallRecord& record) override {
        requireWriter(writer, __LINE__);
        const WString ns = modulesNamespace();
        writer->writeStartElement(u"result", ns);
        writeValue(writer, record.result);
        writer->writeEndElement();
        const std::size_t count = std::min(definition.parameters.size(), record.parameters.size());
        for (std::size_t index = 0; index < count; ++index) {
            if (definition.parameters[index].byValue) continue;
            writer->writeStartElement(u"parameter", ns);
            writer->writeAttribute(u"index", decimal(index));
            writeValue(writer, record.parameters[index].value);
            writer->writeEndElement();
        }
    }
};

}  // namespace

void writeMethodCallRequest(xml2::IXmlWriter* writer, const MethodCallRecord& record) {
    requireWriter(writer, __LINE__);
    const WString ns = modulesNamespace();
    writer->writeStartElement(u"MethodCall", ns);
    writeTextElement(writer, u"method", ns, record.method);
    for (const MethodCallParameter& parameter : record.parameters) {
        writer->writeStartElement(u"parameter", ns);
        if (parameter.omitted) writer->writeAttribute(u"omitted", u"true");
        else writeValue(writer, parameter.value);
        writer->writeEndElement();
    }
    writer->writeStartElement(u"result", ns);
    writeValue(writer, record.result);
    writer->writeEndElement();
    for (const Guid& id : record.ids) writeTextElement(writer, u"id", ns, core::to_string(id));
    writer->writeEndElement();
}

ComPtr<IModulesSerializer> createModulesSerializer() { return core::makeObject<ModulesSerializer, IModulesSerializer>(); }

Value readValueElement(xml2::IXmlReader* reader) { return readValue(reader); }
Value readValueHolderElement(xml2::IXmlReader* reader) { return readValueHolder(reader); }
MethodCallParameter readMethodCallParameter(xml2::IXmlReader* reader) { return readParameter(reader); }

void writeMethodDefElement(xml2::IXmlWriter* writer, const WString& ns, const MethodDef& definition) {
    writer->writeStartElement(u"method", ns);
    writeAttributes(writer, {{u"name", definition.name},
                             {u"isFunction", decimal(definition.isFunction)},
                             {u"flag2", decimal(definition.flag2)}});
    for (const MethodParameterDef& parameter : definition.parameters) {
        writer->writeStartElement(u"parameter", ns);
        writeAttributes(writer, {{u"hasDefault", decimal(parameter.hasDefault)}, {u"byValue", decimal(parameter.byValue)}});
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

}  // namespace host
