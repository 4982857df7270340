// The documents of the form server as the stand-in forms component reads
// and writes them. Children stand in the namespace of their document's
// path: "/8.2/tarmex/ws" (LogFormCreateParam, LogFormGetLayouter,
// PutFormattedDocumentPictureParam, SavingSettingsParams),
// "/8.2/managed-application/logform" (MainElement and the element, choice
// and synchronisation documents), "/8.2/uobjects" (FormDataDescriptions),
// "/8.2/managed-application/modules" (MethodCall). Readers take children in
// any namespace and order and pass over elements they do not know.
//
// Common shapes: a form id is its text form <type>_<uuid>_<0|1>; an
// open form's reference is "form/<uuid>"; a value is a <value xsi:type>
// element as in the modules documents; ids of closed forms are
// <closedForm>uuid</closedForm>; a row of saving settings is a <row> of six
// <value> texts.
//
// LogFormCreateParam (query, read): <formId> or <formName>, <objectId>,
// <parameter name>text</parameter>, <closedForm>s, <row>s. queryForms reads
// the same root with a <form><formId/><name/></form> per form instead.
// The answer (written): <formId>, <formRef>, <title> (in the session's
// language), <objectId>, an <attribute name> holding a <value> per
// attribute, <elements> (the element tree), then <session> (talmir
// namespace) when the serialisation context holds a session id; queryForms
// writes a <form> with those children per form, then <session>.
//
// call (read, a root of any name): <formRef> or <formId>, <attribute name>
// holding a <value>, <value>, <method>, <parameter>s as in MethodCall,
// <closedForm>s. The answer is a MethodCall document of its own: <result>,
// a <parameter index> per parameter the client passed, <text>, <session>.
// callWOContext (a root of any name): <formId>, <callData> holding a
// <value>, <method>, <parameter>s.
//
// Element commands (a root of any name): <formId>, <formRef>, <element>,
// <typeId>s, <setting name>text</setting>, <text>: read and written alike.
// Their answers: <property name>, <item>, <presentation name>, <name>.
// Choice commands: <formId>, <element>, <typeId>, <searchText>, <limit>,
// <searchId>; answered by an <item value presentation/> per item, <more>,
// <searchId>. Types availability: <first> and <second> of <typeId>s,
// answered by an <available>true|false</available> per type.
// synchException: <formRef>, <text>; answered by the <formRef>s of the
// forms the component names, <text>, <flag>.
// MainElement: read, <formRef> (resolved through the IContextObjectResolver
// the serialisation context holds, if any); written, the form's element
// tree, an <element name kind title dataPath> per element, nested.
// PutFormattedDocumentPictureParam: <id>, <vid>, <pid>, <picture kind="3"
// format="png">base64</picture> or <address>. SavingSettingsParams: <row>s.
// ProcessFormsCloseParam: <closedForm>s.
//
// Bounds: the body's size is the reader's; lists and maps take at most
// kMaxEntries entries, names and references kMaxNameLength characters.
// Malformed input raises kebo::KeboException and leaves the record as it was.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "DataObjectXml.h"
#include "OpenForms.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "core/Base64.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/ManagedForms.h"

namespace host {

namespace {

// The limit holds per container and is tested before an entry goes in, so 4096 entries pass and
// the 4097th raises. It counts only elements that are read: those given to skipElement do not use
// up room. The two groups of a types availability document share one count.
constexpr std::size_t kMaxEntries = 4096;
// Longest accepted name, id, reference or number text, measured before trimming, so blanks around
// a UUID count too. Free texts such as parameters, settings and row values are read with the
// largest size_t as their limit instead, which leaves them to the size of the body.
constexpr std::size_t kMaxNameLength = 1024;
// Bounds the recursion of writeElementTree, which uses one stack frame per level of nested
// elements.
constexpr int kMaxElementDepth = 64;

constexpr std::u16string_view kLogFormNamespacePath = u"/8.2/managed-application/logform";
constexpr std::u16string_view kUObjectsNamespacePath = u"/8.2/uobjects";
constexpr std::u16string_view kTalmirNamespacePath = u"/8.1/data/talmir";

// Namespace of the documents that open forms, carry pictures and describe layouts. Writers fetch
// it once into a local and pass it down, so that a parent and its children share one namespace.
WString wsNamespace() { return documentNamespace(kWsNamespacePath); }
WString logFormNamespace() { return documentNamespace(kLogFormNamespacePath); }

// The caller passes its own __LINE__, so the exception names the method that got the null writer
// and not this helper. Writers call it first, before anything is written or looked up.
void requireWriter(xml2::IXmlWriter* writer, int line) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "writer != nullptr");
}
// Called from readRoot alone, which all the read methods go through, so a read method needs no
// null check of its own.
void requireReader(xml2::IXmlReader* reader, int line) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "reader != nullptr");
}

WString booleanText(bool value) { return value ? WString(u"true") : WString(u"false"); }
WString decimal(std::uint64_t value) { return core::toWString(value); }

// --- writing -------------------------------------------------------------------

// <entry><property name="format">png</property>...</entry>
void writeManifestEntries(xml2::IXmlWriter* writer, const PictureManifest& manifest) {
    // Writes into whatever element is open: writePictureManifests wraps the entries in a picture
    // element, while writePictureManifest adds no wrapper. An empty manifest writes nothing.
    const WString ns = wsNamespace();
    for (const PictureManifestEntry& entry : manifest) {
        writer->writeStartElement(u"entry", ns);
        for (const auto& [name, value] : entry) {
            writer->writeStartElement(u"property", ns);
            writer->writeAttribute(u"name", name);
            writer->writeText(value);
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
}

// The counterpart of putNamedText on the reading side: the name travels as an attribute and the
// text as content. The attribute has to come before the text, since it belongs to the start tag.
void writeNamedText(xml2::IXmlWriter* writer, std::u16string_view element, const WString& ns, const WString& name,
                    const WString& text) {
    writer->writeStartElement(WString(element), ns);
    writer->writeAttribute(u"name", name);
    writer->writeText(text);
    writer->writeEndElement();
}

// Takes the namespace path, such as kWsNamespacePath, and not the finished namespace that the
// neighbouring helpers take as `ns`. Passing the wrong one compiles, as both are strings.
void writeValue(xml2::IXmlWriter* writer, std::u16string_view namespacePath, const Value& value) {
    writeValueElement(writer, value, WString(namespacePath), u"value");
}

// The language of a locale code ("ru_RU" → "ru"); English for none.
WString languageOf(const WString& locale) {
    // Without a separator find_first_of gives npos, and substr then keeps the whole text: "de"
    // stays "de", "EN-gb" becomes "en". A locale that starts with the separator, like "_RU",
    // leaves an empty language and so falls back to "en".
    const std::size_t end = locale.find_first_of(u"_-");
    const WString language = WString(std::u16string_view(locale).substr(0, end)).toLower();
    return language.isBlank() ? WString(u"en") : language;
}

// The session id of the serialisation context, when it holds one.
void writeSession(xml2::IXmlWriter* writer, kebo::IKeboSerializationContext* context) {
    // A missing context and a context without an IGuidHolder both mean that no session element is
    // written, and neither is an error. The element has the talmir namespace whatever the
    // namespace of the document around it, so a client must look it up there.
    if (!context) return;
    const auto holder = core::query<IGuidHolder>(context->findInterface(IGuidHolder::iid));
    if (!holder) return;
    Guid session;
    holder->getGuid(session);
    writeTextElement(writer, u"session", documentNamespace(kTalmirNamespacePath), core::to_string(session));
}

// Writes the elements of one level and calls itself for the children while the parent's element is
// still open, which gives the nesting. The namespace is a parameter because the same tree appears
// in two documents: under the ws namespace in a form result and under the logform namespace from
// writeElements.
void writeElementTree(xml2::IXmlWriter* writer, const WString& ns, const std::vector<FormElementDescription>& elements,
                      const WString& language, int depth) {
    // The top level has depth 0, and the test runs before the loop, even for an empty list of
    // children. An element written at depth 64 would call for depth 65 and raise though it has no
    // children, so a tree may have 64 levels, 0 to 63. By then the outer elements have already
    // gone to the writer.
    if (depth > kMaxElementDepth) raiseNotWritable();
    for (const FormElementDescription& element : elements) {
        writer->writeStartElement(u"element", ns);
        // Only the title depends on the language; name, kind and data path are written as they
        // are.
        writeAttributes(writer, {{u"name", element.name},
                                 {u"kind", element.kind},
                                 {u"title", textInLanguage(element.titles, language)},
                                 {u"dataPath", element.dataPath}});
        writeElementTree(writer, ns, element.children, language, depth + 1);
        writer->writeEndElement();
    }
}

// One opened form: its id, reference, title, object, attribute values and elements.
void writeFormResult(xml2::IXmlWriter* writer, const WString& ns, const FormResult& result, const WString& locale) {
    // The id is written in every case, and the rest depends on which interfaces the context object
    // answers to. The reference needs IManagedForm; title, object id, attributes and elements need
    // IOpenForm.
    writeTextElement(writer, u"formId", ns, formatFormIdText(result.formId));
    if (const auto managed = core::query<IManagedForm>(result.contextObject.get()))
        writeTextElement(writer, u"formRef", ns, managed->getReference().toWString());
    const auto form = core::query<IOpenForm>(result.contextObject.get());
    // An object that is no IOpenForm ends the result here without an error, so the client gets the
    // id and perhaps the reference, but no title and no elements element.
    if (!form) return;
    const WString language = languageOf(locale);
    writeTextElement(writer, u"title", ns, textInLanguage(form->description().titles, language));
    // A null object id is left out and not written as a UUID of zeros, so a missing objectId tells
    // the client that the form has no object.
    if (!form->objectId().isNull()) writeTextElement(writer, u"objectId", ns, core::to_string(form->objectId()));
    for (const auto& [name, value] : form->attributeValues()) {
        writer->writeStartElement(u"attribute", ns);
        writer->writeAttribute(u"name", name);
        writeValue(writer, kWsNamespacePath, value);
        writer->writeEndElement();
    }
    // The wrapper is written even for a form without elements, so it also marks that the open form
    // was described.
    writer->writeStartElement(u"elements", ns);
    writeElementTree(writer, ns, form->elements(), language, 0);
    writer->writeEndElement();
}

// <description> with the text of a description object (empty for an object without one).
void writeDescriptionObject(xml2::IXmlWriter* writer, const WString& ns, core::IUnknown* object) {
    // The element is written even when the object gives no IValue, with empty text. This keeps one
    // description per object, so a client can match descriptions to objects by position.
    const auto value = core::query<core::IValue>(object);
    writeTextElement(writer, u"description", ns, value ? value->getTextValue() : WString());
}

// A std::map is walked in key order, so the elements come out sorted by name and not in the order
// in which the entries were added.
void writeNamedTexts(xml2::IXmlWriter* writer, std::u16string_view element, const WString& ns,
                     const std::map<WString, WString>& texts) {
    for (const auto& [name, text] : texts) writeNamedText(writer, element, ns, name, text);
}

// --- reading -------------------------------------------------------------------

// The children of the root element (the reader stands on it or before
// it), whose local name must be `name` unless that is empty.
template <class Child>
void readRoot(xml2::IXmlReader* reader, std::u16string_view name, Child&& child) {
    // Common entry of all the read methods: it checks the reader, finds the root, checks its name
    // and hands each child to the callback. In the callbacks every branch either reads the element
    // or gives it to skipElement, and a new branch must do the same so that the reader moves past
    // the child.
    requireReader(reader, __LINE__);
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no root element");
    // Only the local name is compared, so a root in any namespace is taken. Callers pass an empty
    // name for the documents whose root may have any name.
    if (!name.empty() && reader->localName() != name)
        raiseNotReadable(reader, u"the root element is not " + WString(name));
    readChildren(reader, child);
}

// The length is tested on the text as it stands in the document, before a caller trims it. With
// the default limit 1024 characters pass and 1025 raise; a caller that wants no limit passes the
// largest size_t, which no size can exceed.
WString boundedText(xml2::IXmlReader* reader, std::size_t limit = kMaxNameLength) {
    WString text = readOwnText(reader);
    if (text.size() > limit) raiseNotReadable(reader, u"a text is too long");
    return text;
}

// Blanks around the UUID are dropped before parsing. An empty element does not count as a null id:
// its text has to parse like any other.
Guid uuidOf(xml2::IXmlReader* reader) {
    Guid id;
    if (!core::from_string(std::u16string_view(boundedText(reader).trimmed()), id))
        raiseNotReadable(reader, u"an id is not a UUID");
    return id;
}

CompositeID formIdOf(xml2::IXmlReader* reader) {
    CompositeID id;
    if (!parseFormIdText(boundedText(reader).trimmed(), id)) raiseNotReadable(reader, u"a form id is malformed");
    return id;
}

// An empty reference is refused here because findNamedForm takes an empty string to mean that the
// document has no reference. Letting one through would quietly turn the lookup to the form id.
NString formRefOf(xml2::IXmlReader* reader) {
    const WString text = boundedText(reader).trimmed();
    if (text.isEmpty()) raiseNotReadable(reader, u"a form reference is empty");
    return text.toNString();
}

// Accepts a text only when the parser used all of it and the value fits 32 bits. The parse is done
// in 64 bits so that a value just past the range is still seen: 4294967295 passes, 4294967296
// raises.
std::uint32_t numberOf(xml2::IXmlReader* reader) {
    const WString digits = boundedText(reader).trimmed();
    std::size_t consumed = 0;
    const std::uint64_t value = core::string_toui64(digits, &consumed);
    // The test for empty text is needed on its own, because for "" both the consumed count and the
    // length are 0 and would match. For "12a" the consumed count falls short of the length 3, and
    // the text is refused.
    if (digits.empty() || consumed != digits.size() || value > std::numeric_limits<std::uint32_t>::max())
        raiseNotReadable(reader, u"a number is expected");
    return static_cast<std::uint32_t>(value);
}

// Must run before the element's text or children are read, as the attributes belong to the start
// tag on which the reader still stands. The name is not trimmed, so " a" and "a" are different
// names.
WString nameAttribute(xml2::IXmlReader* reader) {
    WString name;
    if (!reader->getAttribute(u"name", {}, name) || name.isEmpty()) raiseNotReadable(reader, u"an element has no name");
    if (name.size() > kMaxNameLength) raiseNotReadable(reader, u"a name is too long");
    return name;
}

// Must be called before the insertion: it asks whether one more entry fits, hence the >= where a
// container of 4096 is already full.
template <class Container>
void checkRoom(xml2::IXmlReader* reader, const Container& container) {
    if (container.size() >= kMaxEntries) raiseNotReadable(reader, u"too many entries");
}

// The item is an argument, so it has been read from the document before the check runs. An entry
// too many is therefore parsed first and then refused, and an error within that entry is reported
// ahead of the count.
template <class Item>
void append(xml2::IXmlReader* reader, std::vector<Item>& items, Item item) {
    checkRoom(reader, items);
    items.push_back(std::move(item));
}

// A repeated name replaces the earlier text. The room is checked before the name is known, so once
// the map is full even a repeated name raises.
void putNamedText(xml2::IXmlReader* reader, std::map<WString, WString>& texts) {
    checkRoom(reader, texts);
    WString name = nameAttribute(reader);
    // The right side of an assignment is evaluated first, so the text is read before the map gets
    // its key. If reading raises, the map has no half-made entry.
    texts[std::move(name)] = boundedText(reader, std::numeric_limits<std::size_t>::max());
}

// A <row> of exactly six <value> texts.
SavingSettingsRow rowOf(xml2::IXmlReader* reader) {
    SavingSettingsRow row;
    std::size_t count = 0;
    readChildren(reader, [&] {
        if (reader->localName() != u"value") return skipElement(reader);
        // Tested before the write, so a seventh value raises instead of running past the end of
        // the row. Elements other than value are skipped and do not count towards the six.
        if (count == row.size()) raiseNotReadable(reader, u"a row holds six values");
        row[count++] = boundedText(reader, std::numeric_limits<std::size_t>::max());
    });
    // Too few values are an error as well: a row with five is not filled up with an empty text.
    if (count != row.size()) raiseNotReadable(reader, u"a row holds six values");
    return row;
}

// <typeId>s of a group element.
void readTypeIdGroup(xml2::IXmlReader* reader, std::vector<Guid>& ids, std::size_t& total) {
    // `total` belongs to the caller and runs on across groups, so the limit covers both lists
    // together: 3000 ids in the first group leave room for 1096 in the second. A group element
    // that occurs twice adds to the same list.
    readChildren(reader, [&] {
        if (reader->localName() != u"typeId") return skipElement(reader);
        if (++total > kMaxEntries) raiseNotReadable(reader, u"too many entries");
        ids.push_back(uuidOf(reader));
    });
}

// A <picture kind="3" format>base64</picture> (kind 0: none).
core::QelPicture pictureOf(xml2::IXmlReader* reader) {
    // The kind is fetched before readOwnText, while the reader still stands on the start tag. The
    // format attribute is not read at all: the picture is built from the decoded bytes alone.
    WString kind;
    reader->getAttribute(u"kind", {}, kind);
    const WString data = readOwnText(reader).trimmed();
    // Kind 0 gives an empty picture only when there is no data. Kind 0 with data falls through to
    // the next test and raises, so contradictory input is not silently dropped.
    if (kind == u"0" && data.isEmpty()) return core::QelPicture();
    if (kind != u"3") raiseNotReadable(reader, u"a picture is kind 3 with its data, or kind 0");
    const std::optional<std::string> bytes = core::decode_base64(data.toUtf8());
    // Data that decodes to no bytes is refused together with data that does not decode, so a kind
    // 3 picture that is returned was built from at least one byte.
    if (!bytes || bytes->empty()) raiseNotReadable(reader, u"a picture's data is not base64");
    try {
        const ComPtr<core::IBinaryDataValue> stored = core::create_binary_data_value(*bytes);
        return core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(stored.get()));
    } catch (const core::FileException&) {
        raiseNotReadable(reader, u"a picture's data is no picture");
    }
}

// The fields of LogFormCreateParam; `several`: the forms of queryForms.
void readCreateParam(xml2::IXmlReader* reader, LogFormCreateParam& param, bool several) {
    // The read methods share this pattern: fill a local record, check it, and move it to the
    // caller's as the last step. An exception at any point before that leaves the caller's record
    // untouched, so a new field belongs in `read` and not in `param`.
    LogFormCreateParam read;
    bool named = false;
    readRoot(reader, u"LogFormCreateParam", [&] {
        const WString name = reader->localName();
        // The mode decides which elements count. With `several` set, a formId or formName directly
        // under the root is skipped like an unknown element, and without it a form element is.
        if (name == u"formId" && !several) {
            read.formId = formIdOf(reader);
            named = true;
        } else if (name == u"formName" && !several) {
            read.formName = boundedText(reader).trimmed();
            // An earlier formId keeps its effect: with a formId followed by a blank formName,
            // `named` stays true. A blank formName alone does not name a form.
            named = named || !read.formName.isEmpty();
        } else if (name == u"form" && several) {
            std::pair<CompositeID, WString> form;
            // Each form of the list needs its own formId, while the name is optional and stays
            // empty when missing. The flag starts afresh for every form element.
            bool identified = false;
            readChildren(reader, [&] {
                const WString field = reader->localName();
                if (field == u"formId") {
                    form.first = formIdOf(reader);
                    identified = true;
                } else if (field == u"name") {
                    form.second = boundedText(reader).trimmed();
                } else {
                    skipElement(reader);
                }
            });
            if (!identified) raiseNotReadable(reader, u"a form has no formId");
            append(reader, read.forms, std::move(form));
        } else if (name == u"objectId") {
            read.objectId = uuidOf(reader);
        } else if (name == u"parameter") {
            putNamedText(reader, read.parameters);
        } else if (name == u"closedForm") {
            append(reader, read.closedForms, uuidOf(reader));
        } else if (name == u"row") {
            append(reader, read.savingSettings, rowOf(reader));
        } else {
            skipElement(reader);
        }
    });
    if (several && read.forms.empty()) raiseNotReadable(reader, u"the query names no form");
    // The first form of the list also fills formId and formName: for forms A and B the record
    // holds A there and both in `forms`. front() relies on the check above, which has already
    // refused an empty list.
    if (several) {
        read.formId = read.forms.front().first;
        read.formName = read.forms.front().second;
    } else if (!named) {
        raiseNotReadable(reader, u"the query names no form");
    }
    param = std::move(read);
}

// The open form a record names: by reference through the resolver, else
// by id through the finder; null when neither finds one.
ComPtr<core::IUnknown> findNamedForm(const NString& formRef, const CompositeID* formId,
                                     IContextObjectResolver* resolver, FormFinder* finder) {
    ComPtr<core::IUnknown> form;
    // The reference decides which way is taken. When there is one, the id is not tried, even if
    // there is no resolver or the resolver finds nothing; the finder is asked only for a record
    // without a reference. Callers pass a null `formId` when the document had none, so that a
    // default id is not searched for.
    if (!formRef.empty()) {
        if (resolver) resolver->resolve(form, formRef);
    } else if (formId && finder) {
        finder->findForm(form, nullptr, *formId, *formId);
    }
    return form;
}

// --- the serializer ------------------------------------------------------------

class FormsSerializer final : public core::Counted<IFormsSerializer> {
public:
    // A <picture kind url> per picture with the entries of its manifest.
    void writePictureManifests(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                               std::vector<core::QelPicture> pictures) override {
        requireWriter(writer, __LINE__);
        IPictureService* service = core::queryService<IPictureService>();
        if (!service)
            throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "picture service != nullptr");
        const ComPtr<IPictureFormatService> formats = service->getPictureFormatService();
        const WString ns = wsNamespace();
        for (const core::QelPicture& picture : pictures) {
            // Declared inside the loop so that every picture starts with an empty manifest and no
            // entries carry over from the one before.
            PictureManifest manifest;
            formats->getManifest(picture, manifest, 0);
            writer->writeStartElement(u"picture", ns);
            writer->writeAttribute(u"kind", core::toWString(static_cast<std::int64_t>(picture.kind())));
            if (picture.kind() == core::QelPicture::kResource) writer->writeAttribute(u"url", picture.url().toString());
            writeManifestEntries(writer, manifest);
            writer->writeEndElement();
        }
    }

    void writePictureManifest(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                              PictureManifest manifest) override {
        requireWriter(writer, __LINE__);
        writeManifestEntries(writer, manifest);
    }

    // --- opening forms ---

    void readQuery(Factory*, Reader* reader, Context*, LogFormCreateParam& param) override {
        readCreateParam(reader, param, false);
    }
    void readQueryForms(Factory*, Reader* reader, Context*, LogFormCreateParam& param) override {
        readCreateParam(reader, param, true);
    }

    // Writes children only, without a root, so the enclosing element must be open when this is
    // called. The same holds for the other write methods except writeCall, which opens its own
    // MethodCall element.
    void writeQuery(Factory*, Writer* writer, Context* context, const FormResult& result, const WString& locale,
                    bool) override {
        requireWriter(writer, __LINE__);
        writeFormResult(writer, wsNamespace(), result, locale);
        writeSession(writer, context);
    }

    void writeQueryForms(Factory*, Writer* writer, Context* context, const std::vector<FormResult>& results,
                         const WString& locale, bool) override {
        requireWriter(writer, __LINE__);
        const WString ns = wsNamespace();
        for (const FormResult& result : results) {
            writer->writeStartElement(u"form", ns);
            writeFormResult(writer, ns, result, locale);
            writer->writeEndElement();
        }
        // The session belongs to the whole answer and is written once, after the last form; the
        // forms themselves carry none. It is written for an empty list of results too.
        writeSession(writer, context);
    }

    // A <module first second> per pair, each the text form of its reference.
    void writeGetModule(Factory*, Writer* writer, Context*, const std::vector<std::pair<MethodRef, MethodRef>>& modules,
                        const WString&) override {
        requireWriter(writer, __LINE__);
        const WString ns = wsNamespace();
        for (const auto& [first, second] : modules) {
            writer->writeStartElement(u"module", ns);
            writeAttributes(writer, {{u"first", formatModuleRefText(first)}, {u"second", formatModuleRefText(second)}});
            writer->writeEndElement();
        }
    }

    // --- server methods ---

    void readCallWOContext(Factory*, Reader* reader, Context*, CompositeID& formId, Value& callData,
                           MethodCallRecord& call) override {
        // The form id and the method are required, and each has its own flag, because a default id
        // could not be told from one that was read. Without a callData element the caller gets a
        // default Value. A repeated formId, callData or method overrides the earlier one, while
        // parameters add up in document order.
        CompositeID readId;
        Value readData;
        MethodCallRecord readCall;
        bool identified = false, method = false;
        readRoot(reader, {}, [&] {
            const WString name = reader->localName();
            if (name == u"formId") {
                readId = formIdOf(reader);
                identified = true;
            } else if (name == u"callData") {
                readData = readValueHolderElement(reader);
            } else if (name == u"method") {
                readCall.method = methodNameOf(reader);
                method = true;
            } else if (name == u"parameter") {
                append(reader, readCall.parameters, readMethodCallParameter(reader));
            } else {
                skipElement(reader);
            }
        });
        if (!identified) raiseNotReadable(reader, u"the call names no form");
        if (!method) raiseNotReadable(reader, u"the call names no method");
        formId = std::move(readId);
        callData = std::move(readData);
        call = std::move(readCall);
    }

    // A MethodCall document of its own: the result, the parameters the
    // client passed with what the method left in them, the component's
    // text, the session.
    void writeCall(Factory*, Writer* writer, Context* context, bool, const MethodCallAnswer& answer,
                   const FormCallRecord& record, const WString&, bool) override {
        requireWriter(writer, __LINE__);
        const WString ns = documentNamespace(kModulesNamespacePath);
        writer->writeStartElement(u"MethodCall", ns);
        writer->writeStartElement(u"result", ns);
        writeValue(writer, kModulesNamespacePath, record.call.result);
        writer->writeEndElement();
        for (std::size_t index = 0; index < record.call.parameters.size(); ++index) {
            const MethodCallParameter& parameter = record.call.parameters[index];
            // Omitted parameters are left out, but the index still counts them: with three
            // parameters of which the second is omitted, the answer holds index 0 and index 2. The
            // client must therefore go by the index attribute and not by the position of the
            // element.
            if (parameter.omitted) continue;
            writer->writeStartElement(u"parameter", ns);
            writer->writeAttribute(u"index", decimal(index));
            writeValue(writer, kModulesNamespacePath, parameter.value);
            writer->writeEndElement();
        }
        if (!answer.text.isEmpty()) writeTextElement(writer, u"text", ns, answer.text);
        // Written before the closing of MethodCall, so the session is a child of that element
        // although its namespace differs.
        writeSession(writer, context);
        writer->writeEndElement();
    }

    void readCall(Factory*, Reader* reader, Context*, std::int32_t, std::int32_t, IContextObjectResolver* resolver,
                  core::IUnknown*, FormCallRecord& record, ComPtr<core::IUnknown>& first, ComPtr<core::IUnknown>& second,
                  const WString&, bool, FormFinder* finder, std::int32_t, std::int32_t, std::int32_t, bool) override {
        FormCallRecord read;
        bool identified = false, method = false;
        readRoot(reader, {}, [&] {
            const WString name = reader->localName();
            if (name == u"formRef") {
                read.formRef = formRefOf(reader);
            } else if (name == u"formId") {
                read.formId = formIdOf(reader);
                identified = true;
            } else if (name == u"attribute") {
                // Checked and named before the value is read, in the same order as in
                // putNamedText. A repeated attribute name replaces the earlier value.
                checkRoom(reader, read.attributes);
                WString attribute = nameAttribute(reader);
                read.attributes[std::move(attribute)] = readValueHolderElement(reader);
            } else if (name == u"value") {
                read.value = readValueElement(reader);
            } else if (name == u"method") {
                read.call.method = methodNameOf(reader);
                method = true;
            } else if (name == u"parameter") {
                append(reader, read.call.parameters, readMethodCallParameter(reader));
            } else if (name == u"closedForm") {
                append(reader, read.closedForms, uuidOf(reader));
            } else {
                skipElement(reader);
            }
        });
        // Only the method is required here, unlike in readCallWOContext. A call without formRef
        // and formId is accepted and ends with a null context object, so the code that uses the
        // record has to deal with that.
        if (!method) raiseNotReadable(reader, u"the call names no method");
        // The lookup waits until the whole document is read, because formRef and formId may come
        // in either order and the reference takes precedence. It also comes after the method
        // check, so a malformed call does not reach the resolver or the finder.
        read.contextObject = findNamedForm(read.formRef, identified ? &read.formId : nullptr, resolver, finder);
        // Both outputs are cleared on success whatever they held before; this reader puts no
        // object in them.
        first = nullptr;
        second = nullptr;
        record = std::move(read);
    }

    // --- choice lists ---

    void readChoiceQuery(Factory*, Reader* reader, Context*, FormChoiceQuery& query) override {
        // No field is required: one that is missing keeps the value a new FormChoiceQuery gives
        // it. The element name and the search text are not trimmed, so blanks in a search text are
        // kept.
        FormChoiceQuery read;
        readRoot(reader, {}, [&] {
            const WString name = reader->localName();
            if (name == u"formId") read.formId = formIdOf(reader);
            else if (name == u"element") read.element = boundedText(reader);
            else if (name == u"typeId") read.typeId = uuidOf(reader);
            else if (name == u"searchText") read.searchText = boundedText(reader);
            else if (name == u"limit") read.limit = numberOf(reader);
            else if (name == u"searchId") read.searchId = uuidOf(reader);
            else skipElement(reader);
        });
        query = std::move(read);
    }

    void writeChoiceAnswer(Factory*, Writer* writer, Context*, const FormChoiceAnswer& answer) override {
        requireWriter(writer, __LINE__);
        const WString ns = logFormNamespace();
        for (const FormChoiceItem& item : answer.items) {
            writer->writeStartElement(u"item", ns);
            writeAttributes(writer, {{u"value", item.value}, {u"presentation", item.presentation}});
            writer->writeEndElement();
        }
        // `more` is written in every answer, false included, while searchId appears only when it
        // is not null.
        writeTextElement(writer, u"more", ns, booleanText(answer.more));
        if (!answer.searchId.isNull()) writeTextElement(writer, u"searchId", ns, core::to_string(answer.searchId));
    }

    // --- formatted-document pictures ---

    void writePutFormattedDocumentPicture(Factory*, Writer* writer, Context*,
                                          const PutFormattedDocumentPictureParam& param) override {
        requireWriter(writer, __LINE__);
        const WString ns = wsNamespace();
        writeTextElements(writer, ns,
                          {{u"id", core::to_string(param.id)}, {u"vid", core::to_string(param.vid)}, {u"pid", decimal(param.pid)}});
        // Only a picture that holds an object is written; for other kinds the element is left out.
        // The address is independent of it, so a document may carry both, either or none.
        if (param.picture.kind() == core::QelPicture::kObject && param.picture.object())
            writePictureElement(writer, u"picture", ns, param.picture);
        if (!param.address.isEmpty()) writeTextElement(writer, u"address", ns, param.address);
    }

    void readPutFormattedDocumentPicture(Factory*, Reader* reader, Context*,
                                         PutFormattedDocumentPictureParam& param) override {
        PutFormattedDocumentPictureParam read;
        readRoot(reader, u"PutFormattedDocumentPictureParam", [&] {
            const WString name = reader->localName();
            if (name == u"id") read.id = uuidOf(reader);
            else if (name == u"vid") read.vid = uuidOf(reader);
            else if (name == u"pid") read.pid = numberOf(reader);
            else if (name == u"picture") read.picture = pictureOf(reader);
            else if (name == u"address") read.address = boundedText(reader).trimmed();
            else skipElement(reader);
        });
        // A picture of kind 0 is read as an empty picture and does not count, so such a document
        // still needs an address. Having both a picture and an address is accepted.
        if (read.picture.isEmpty() && read.address.isEmpty())
            raiseNotReadable(reader, u"the document holds neither a picture nor an address");
        param = std::move(read);
    }

    // --- elements of open forms ---

    void readElementQuery(Factory*, Reader* reader, Context*, FormElementQuery& query, IContextObjectResolver* resolver,
                          FormFinder* finder, const WString&, bool) override {
        FormElementQuery read;
        bool identified = false;
        std::size_t typeIds = 0;
        readRoot(reader, {}, [&] {
            const WString name = reader->localName();
            if (name == u"formId") {
                read.formId = formIdOf(reader);
                identified = true;
            } else if (name == u"formRef") {
                read.formRef = formRefOf(reader);
            } else if (name == u"element") {
                read.element = boundedText(reader);
            } else if (name == u"typeId") {
                // Counted before the id is parsed, so the 4097th typeId raises without being read,
                // whatever its text.
                if (++typeIds > kMaxEntries) raiseNotReadable(reader, u"too many entries");
                read.typeIds.push_back(uuidOf(reader));
            } else if (name == u"setting") {
                putNamedText(reader, read.settings);
            } else if (name == u"text") {
                read.text = boundedText(reader, std::numeric_limits<std::size_t>::max());
            } else {
                skipElement(reader);
            }
        });
        // As in readCall, the form is looked up after the last child so that the order of formRef
        // and formId does not matter. The result may be null, which is not an error here.
        read.contextObject = findNamedForm(read.formRef, identified ? &read.formId : nullptr, resolver, finder);
        query = std::move(read);
    }

    void writeElementQuery(Factory*, Writer* writer, Context*, bool, const FormElementQuery& query, const WString&,
                           bool) override {
        requireWriter(writer, __LINE__);
        const WString ns = logFormNamespace();
        writeTextElement(writer, u"formId", ns, formatFormIdText(query.formId));
        // An empty reference is left out because formRefOf refuses an empty formRef element, so
        // writing one would make the document unreadable for readElementQuery. The other fields
        // may be written empty.
        if (!query.formRef.empty()) writeTextElement(writer, u"formRef", ns, query.formRef.toWString());
        writeTextElement(writer, u"element", ns, query.element);
        for (const Guid& id : query.typeIds) writeTextElement(writer, u"typeId", ns, core::to_string(id));
        writeNamedTexts(writer, u"setting", ns, query.settings);
        writeTextElement(writer, u"text", ns, query.text);
    }

    void writeElementAnswer(Factory*, Writer* writer, Context*, const FormElementAnswer& answer,
                            const std::map<WString, WString>& presentations, const std::set<WString>& names,
                            const WString&, bool) override {
        // Properties, presentations and names come out in sorted order, since they are held in
        // maps and a set. The items keep the order of the answer.
        requireWriter(writer, __LINE__);
        const WString ns = logFormNamespace();
        writeNamedTexts(writer, u"property", ns, answer.properties);
        for (const WString& item : answer.items) writeTextElement(writer, u"item", ns, item);
        writeNamedTexts(writer, u"presentation", ns, presentations);
        for (const WString& name : names) writeTextElement(writer, u"name", ns, name);
    }

    void readTypesAvailability(Factory*, Reader* reader, Context*, std::vector<Guid>& first,
                               std::vector<Guid>& second) override {
        // Both lists are replaced together and only after the whole document has been read, so the
        // caller does not end up with a new first list beside an old second one.
        std::vector<Guid> readFirst, readSecond;
        std::size_t total = 0;
        readRoot(reader, {}, [&] {
            const WString name = reader->localName();
            if (name == u"first") readTypeIdGroup(reader, readFirst, total);
            else if (name == u"second") readTypeIdGroup(reader, readSecond, total);
            else skipElement(reader);
        });
        first = std::move(readFirst);
        second = std::move(readSecond);
    }

    void writeTypesAvailability(Factory*, Writer* writer, Context*, const std::vector<bool>& answer) override {
        requireWriter(writer, __LINE__);
        const WString ns = logFormNamespace();
        // The elements carry no type id, so their order is all that ties an answer to its type.
        // Skipping or sorting entries here would give the client answers for the wrong types.
        for (const bool available : answer) writeTextElement(writer, u"available", ns, booleanText(available));
    }

    // The form must be an open form of the component (IOpenForm).
    void writeElements(Factory*, Writer* writer, Context*, core::IUnknown* form, const WString& locale, bool) override {
        requireWriter(writer, __LINE__);
        const auto open = core::query<IOpenForm>(form);
        // A wrong object raises instead of giving an empty document, which would look like a form
        // without elements. The tree goes straight into the open element, without the elements
        // wrapper that writeFormResult adds.
        if (!open) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "form is an open form");
        writeElementTree(writer, logFormNamespace(), open->elements(), languageOf(locale), 0);
    }

    // The reader stands on MainElement, or before it. The form is resolved
    // through the IContextObjectResolver registered in the serialisation
    // context; without one, or without <formRef>, it is null.
    void readElementMove(Factory*, Reader* reader, Context* context, ComPtr<core::IUnknown>& form, const WString&,
                         bool) override {
        NString formRef;
        readRoot(reader, u"MainElement", [&] {
            if (reader->localName() == u"formRef") formRef = formRefOf(reader);
            else skipElement(reader);
        });
        // Kept in a local because findNamedForm takes a plain pointer, which must stay valid
        // through the call. No finder and no id are passed, so the reference is the only way to
        // the form in this document.
        const auto resolver =
            context ? core::query<IContextObjectResolver>(context->findInterface(IContextObjectResolver::iid)) : nullptr;
        form = findNamedForm(formRef, nullptr, resolver.get(), nullptr);
    }

    // --- descriptions ---

    void writeLayouter(Factory*, Writer* writer, Context*, const LayouterDescription& description,
                       const std::map<WString, WString>& elementState) override {
        requireWriter(writer, __LINE__);
        const WString ns = wsNamespace();
        writeTextElement(writer, u"layout", ns, description.text);
        writeNamedTexts(writer, u"state", ns, elementState);
    }

    // A <description> per object, then a <methods> per pair holding its two <method>s.
    void writeDataDescrWMethods(Factory*, Writer* writer, Context*, const std::vector<ComPtr<core::IUnknown>>& descriptions,
                                const std::vector<std::pair<MethodDef, MethodDef>>& methods) override {
        requireWriter(writer, __LINE__);
        const WString ns = documentNamespace(kUObjectsNamespacePath);
        for (const ComPtr<core::IUnknown>& description : descriptions) writeDescriptionObject(writer, ns, description.get());
        for (const auto& [first, second] : methods) {
            writer->writeStartElement(u"methods", ns);
            writeMethodDefElement(writer, ns, first);
            writeMethodDefElement(writer, ns, second);
            writer->writeEndElement();
        }
    }

    void writeDescriptions(Factory*, Writer* writer, Context*, const FormDescriptions& descriptions,
                           const std::map<WString, WString>& elementState, const std::vector<StringQuad>& modules,
                           const WString&, bool) override {
        requireWriter(writer, __LINE__);
        const WString ns = documentNamespace(kUObjectsNamespacePath);
        // Both descriptions are written even when one has no text, so the first element belongs to
        // `first` and the second to `second`.
        writeDescriptionObject(writer, ns, descriptions.first.get());
        writeDescriptionObject(writer, ns, descriptions.second.get());
        // The list element is written even when it has no items, so a client finds list1 and list2
        // in every document.
        const auto list = [&](std::u16string_view name, const std::vector<WString>& items) {
            writer->writeStartElement(WString(name), ns);
            for (const WString& item : items) writeTextElement(writer, u"item", ns, item);
            writer->writeEndElement();
        };
        list(u"list1", descriptions.list1);
        list(u"list2", descriptions.list2);
        writeNamedTexts(writer, u"state", ns, elementState);
        for (const StringQuad& module : modules) {
            writer->writeStartElement(u"module", ns);
            writeAttributes(writer, {{u"firstId", module.firstId},
                                     {u"firstText", module.firstText},
                                     {u"secondId", module.secondId},
                                     {u"secondText", module.secondText}});
            writer->writeEndElement();
        }
    }

    // --- saving settings, failures, closing ---

    void readSavingSettings(Factory*, Reader* reader, Context*, std::vector<SavingSettingsRow>& rows) override {
        // The rows read take the place of the caller's list and are not added to it: a document
        // without rows empties the list.
        std::vector<SavingSettingsRow> read;
        readRoot(reader, u"SavingSettingsParams", [&] {
            if (reader->localName() == u"row") append(reader, read, rowOf(reader));
            else skipElement(reader);
        });
        rows = std::move(read);
    }

    void readSynchException(Factory*, Reader* reader, Context*, SynchExceptionParam& param) override {
        // Both fields are optional. The text has no length limit of its own, while the reference
        // has the usual one and must not be empty if its element is there.
        SynchExceptionParam read;
        readRoot(reader, {}, [&] {
            const WString name = reader->localName();
            if (name == u"formRef") read.formRef = formRefOf(reader);
            else if (name == u"text") read.text = boundedText(reader, std::numeric_limits<std::size_t>::max());
            else skipElement(reader);
        });
        param = std::move(read);
    }

    void writeSynchException(Factory*, Writer* writer, Context*, const SynchExceptionResult& result, const WString&,
                             bool) override {
        requireWriter(writer, __LINE__);
        const WString ns = logFormNamespace();
        // The loop runs over pointers, since a braced list of the ComPtr members themselves would
        // copy them. An object that is no IManagedForm is passed over, so if only the second and
        // third are forms, two formRef elements appear, and nothing in them says which of the
        // three was missing.
        for (const ComPtr<core::IUnknown>* object : {&result.first, &result.second, &result.third})
            if (const auto form = core::query<IManagedForm>(object->get()))
                writeTextElement(writer, u"formRef", ns, form->getReference().toWString());
        writeTextElement(writer, u"text", ns, result.text);
        writeTextElement(writer, u"flag", ns, booleanText(result.flag));
    }

    void readProcessFormsClose(Factory*, Reader* reader, Context*, std::vector<Guid>& closedForms) override {
        // An id that occurs twice stays in the list twice, and a document without closedForm
        // elements gives an empty list.
        std::vector<Guid> read;
        readRoot(reader, u"ProcessFormsCloseParam", [&] {
            if (reader->localName() == u"closedForm") append(reader, read, uuidOf(reader));
            else skipElement(reader);
        });
        closedForms = std::move(read);
    }

private:
    // Raises for a blank name, so where readCall and readCallWOContext set their `method` flag,
    // the name is known to be non-empty.
    static WString methodNameOf(xml2::IXmlReader* reader) {
        WString name = boundedText(reader).trimmed();
        if (name.isEmpty()) raiseNotReadable(reader, u"the method has no name");
        return name;
    }
};

}  // namespace

// Defined outside the unnamed namespace, so other code can link to it. The kind is written for
// every picture; a resource adds its url, and a picture with an object adds its format and its
// data as base64. Any other picture gives an element with the kind alone.
void writePictureElement(xml2::IXmlWriter* writer, std::u16string_view name, const WString& ns,
                         const core::QelPicture& picture) {
    writer->writeStartElement(WString(name), ns);
    writer->writeAttribute(u"kind", core::toWString(static_cast<std::int64_t>(picture.kind())));
    if (picture.kind() == core::QelPicture::kResource) {
        writer->writeAttribute(u"url", picture.url().toString());
    } else if (picture.kind() == core::QelPicture::kObject && picture.object()) {
        // The format must be written before the text, as no attribute can be added to an element
        // once its content has begun.
        writer->writeAttribute(u"format", picture.object()->getFormat());
        writer->writeText(base64Text(picture.object()->getData()));
    }
    writer->writeEndElement();
}

// The class is in the unnamed namespace, so other code can obtain a serializer only through this
// function and sees it as IFormsSerializer.
ComPtr<IFormsSerializer> createFormsSerializer() { return core::makeObject<FormsSerializer, IFormsSerializer>(); }

}  // namespace host
