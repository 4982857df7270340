// The documents of the command interface, their children in the namespace
// of the path "/8.2/managed-application/cmi" (NavigationPoint: in
// "/8.2/managed-application/core"). The root element of a written document
// is the caller's (ICallSerializers::beginDocument), except CommandList and
// Fragment, which are written whole.
//
// Common shapes: an identifier of a command, handler or item is its
// CompositeID text "<type>:<uuid>"; a point is <section>uuid</section>
// <item>id</item>; a pair of texts is <name first second/>; numbers are
// decimals; a picture is a <picture kind> as in the forms documents.
//
// CommandInfo: <id>, <texts1>, <texts2>, <texts3> (three <text>s),
// <shortcut key modifiers/>, <picture>, <type>, <value8>, <text9>,
// <value10>, <value11>. CommandList: a <command> per command holding
// those children.
// HandlerInfo: <header byte1 byte2 moduleDefsGiven byte4 value5 value6/>,
// <id>, <texts> (a <text lang> per language, only when the handler has
// texts), an <entry ref text target/> per entry (`ref` the module
// reference's text of the modules documents), <pair10>, <value11>,
// <text12>, <value13>, <bytes14 first second/>. HandlerInfo of handlerEx:
// <handler> holding those children, <pointText>, <presentation1>,
// <presentation2>, a <module text> per entry holding the <method>s of the
// modules documents. handlersInfos: a <handler id> per item.
// Fragments: <count>, a <fragment kind> per fragment with an <item>uuid
// </item> per navigation item. Shortcuts: a <shortcut command name key
// modifiers> per shortcut with an <entry> per entry.
// ClientCMIStartUpDataType: <startHandler> (a HandlerInfo), a <pictureRef>
// per picture (<point>, <text>, <presentation1>, <presentation2>),
// <firstFragments> and <secondFragments> (fragments as above), <shortcuts>.
// ClientCMIUpdateInterfaceDataType: <interfaceState>, <startPoint>,
// <pointText>, <startUpData> (the start-up data's children).
// Fragment (the function menu): <id> (the menu's UUID, or <filter> for a
// filtered menu), <title>, a <command> per command as in CommandList.
// The settings' text: the text of the caller's root (xs:string).
//
// Query parameters (as in the URL, decoded here): start ("1" or "true",
// "0" or "false"), section (a UUID), options (the kind, a decimal) with an
// optional id (a UUID), name (a text). Point references: "<section uuid>"
// or "<section uuid>/<item id>", with or without a leading "/".
// Bodies, a root of any name with children in any namespace: HandlerIds
// holds an <id> per handler; the settings parameters hold <key> and, for
// saving, <text>. Unknown children are refused.
//
// Bounds: the body's size is the reader's; at most kMaxEntries ids, keys
// and names of kMaxNameLength characters. Malformed input raises
// kebo::KeboException and leaves the record as it was.
#include <limits>
#include <string>
#include <utility>

#include "CmiServices.h"
#include "DataObjectXml.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "coreqx/Counted.h"
#include "host/CommandInterface.h"

namespace host {

namespace {

constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kMaxNameLength = 1024;
constexpr std::size_t kMaxSettingsLength = 1 << 20;

constexpr std::u16string_view kCmiNamespacePath = u"/8.2/managed-application/cmi";

WString cmiNamespace() { return documentNamespace(kCmiNamespacePath); }
WString decimal(std::uint64_t value) { return core::toWString(value); }

void requireWriter(xml2::IXmlWriter* writer, int line) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "writer != nullptr");
}
void requireReader(xml2::IXmlReader* reader, int line) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "reader != nullptr");
}

// --- writing -------------------------------------------------------------------

void writePair(xml2::IXmlWriter* writer, std::u16string_view name, const WString& ns,
               const std::pair<WString, WString>& pair) {
    writer->writeStartElement(WString(name), ns);
    writeAttributes(writer, {{u"first", pair.first}, {u"second", pair.second}});
    writer->writeEndElement();
}

void writePoint(xml2::IXmlWriter* writer, const WString& ns, const NavigationPointRef& point) {
    writeTextElement(writer, u"section", ns, core::to_string(point.section));
    writeTextElement(writer, u"item", ns, compositeIdText(point.item));
}

void writeCommand(xml2::IXmlWriter* writer, const WString& ns, const CommandInfoData& info) {
    writeTextElement(writer, u"id", ns, compositeIdText(info.id));
    writePair(writer, u"texts1", ns, info.texts1);
    writePair(writer, u"texts2", ns, info.texts2);
    writer->writeStartElement(u"texts3", ns);
    for (const WString& text : info.texts3) writeTextElement(writer, u"text", ns, text);
    writer->writeEndElement();
    writer->writeStartElement(u"shortcut", ns);
    writeAttributes(writer, {{u"key", decimal(info.shortcut.key)}, {u"modifiers", decimal(info.shortcut.modifiers)}});
    writer->writeEndElement();
    writePictureElement(writer, u"picture", ns, info.picture);
    writeTextElements(writer, ns,
                      {{u"type", info.type},
                       {u"value8", decimal(info.value8)},
                       {u"text9", info.text9},
                       {u"value10", decimal(info.value10)},
                       {u"value11", decimal(info.value11)}});
}

void writeCommands(xml2::IXmlWriter* writer, const WString& ns, const std::vector<CommandInfoData>& commands) {
    for (const CommandInfoData& command : commands) {
        writer->writeStartElement(u"command", ns);
        writeCommand(writer, ns, command);
        writer->writeEndElement();
    }
}

void writeHandler(xml2::IXmlWriter* writer, const WString& ns, const HandlerInfoData& info) {
    writer->writeStartElement(u"header", ns);
    writeAttributes(writer, {{u"byte1", decimal(info.byte1)},
                             {u"byte2", decimal(info.byte2)},
                             {u"moduleDefsGiven", decimal(info.moduleDefsGiven)},
                             {u"byte4", decimal(info.byte4)},
                             {u"value5", decimal(info.value5)},
                             {u"value6", decimal(info.value6)}});
    writer->writeEndElement();
    writeTextElement(writer, u"id", ns, compositeIdText(info.id));
    if (info.texts) {
        writer->writeStartElement(u"texts", ns);
        for (const auto& [language, text] : *info.texts) {
            writer->writeStartElement(u"text", ns);
            writer->writeAttribute(u"lang", language);
            writer->writeText(text);
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
    for (const HandlerEntry& entry : info.entries) {
        writer->writeStartElement(u"entry", ns);
        writeAttributes(writer, {{u"ref", formatModuleRefText(entry.ref)}, {u"text", entry.text}, {u"target", entry.target.text}});
        writer->writeEndElement();
    }
    writePair(writer, u"pair10", ns, info.pair10);
    writeTextElements(writer, ns,
                      {{u"value11", decimal(info.value11)}, {u"text12", info.text12}, {u"value13", decimal(info.value13)}});
    writer->writeStartElement(u"bytes14", ns);
    writeAttributes(writer, {{u"first", decimal(info.bytes14[0])}, {u"second", decimal(info.bytes14[1])}});
    writer->writeEndElement();
}

void writeFragmentList(xml2::IXmlWriter* writer, const WString& ns, const CmiFragments& fragments, std::uint32_t count) {
    writeTextElement(writer, u"count", ns, decimal(count));
    for (const ComPtr<ICmiFragment>& fragment : fragments) {
        if (!fragment) continue;
        writer->writeStartElement(u"fragment", ns);
        const std::uint32_t kind = fragment->getKind();
        writer->writeAttribute(u"kind", decimal(kind));
        if (kind == 4)
            for (const Guid& item : fragment->getItems()) writeTextElement(writer, u"item", ns, core::to_string(item));
        writer->writeEndElement();
    }
}

void writeShortcutList(xml2::IXmlWriter* writer, const WString& ns, const std::vector<ShortcutInfo>& shortcuts) {
    for (const ShortcutInfo& shortcut : shortcuts) {
        writer->writeStartElement(u"shortcut", ns);
        writeAttributes(writer, {{u"command", compositeIdText(shortcut.command)},
                                 {u"name", shortcut.name},
                                 {u"key", decimal(shortcut.shortcut.key)},
                                 {u"modifiers", decimal(shortcut.shortcut.modifiers)}});
        for (const WString& entry : shortcut.entries) writeTextElement(writer, u"entry", ns, entry);
        writer->writeEndElement();
    }
}

void writeStartUp(xml2::IXmlWriter* writer, const WString& ns, const ClientCmiStartUpData& data) {
    writer->writeStartElement(u"startHandler", ns);
    writeHandler(writer, ns, data.startHandler);
    writer->writeEndElement();
    for (const PictureRef& picture : data.pictures) {
        writer->writeStartElement(u"pictureRef", ns);
        writer->writeStartElement(u"point", ns);
        writePoint(writer, ns, picture.point);
        writer->writeEndElement();
        writeTextElements(writer, ns,
                          {{u"text", picture.text},
                           {u"presentation1", picture.presentation1},
                           {u"presentation2", picture.presentation2}});
        writer->writeEndElement();
    }
    writer->writeStartElement(u"firstFragments", ns);
    writeFragmentList(writer, ns, data.firstFragments, data.firstCount);
    writer->writeEndElement();
    writer->writeStartElement(u"secondFragments", ns);
    writeFragmentList(writer, ns, data.secondFragments, data.secondCount);
    writer->writeEndElement();
    writer->writeStartElement(u"shortcuts", ns);
    writeShortcutList(writer, ns, data.shortcuts);
    writer->writeEndElement();
}

// --- reading -------------------------------------------------------------------

WString boundedText(xml2::IXmlReader* reader, std::size_t limit = kMaxNameLength) {
    WString text = readOwnText(reader);
    if (text.size() > limit) raiseNotReadable(reader, u"a text is too long");
    return text;
}

// The document element, whatever its name; `child` on each of its children.
template <class Child>
void readRoot(xml2::IXmlReader* reader, Child&& child) {
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no root element");
    readChildren(reader, child);
}

// The key of the settings: a text that is not blank.
WString keyOf(xml2::IXmlReader* reader) {
    WString key = boundedText(reader).trimmed();
    if (key.isEmpty()) raiseNotReadable(reader, u"the settings key is empty");
    return key;
}

// A query value, decoded; false when the name is absent.
bool queryValue(const core::ParamMap& query, std::u16string_view name, WString& value) {
    WString raw;
    if (!query.get(name, raw)) return false;
    value = core::url_decode(raw);
    return true;
}

bool queryUuid(const core::ParamMap& query, std::u16string_view name, Guid& id) {
    WString text;
    return queryValue(query, name, text) && core::from_string(std::u16string_view(text.trimmed()), id);
}

// A decimal below 2^32, no sign.
bool parseUnsigned(std::u16string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t number = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        number = number * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (number > std::numeric_limits<std::uint32_t>::max()) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// --- the serializer ------------------------------------------------------------

class CmiSerializer final : public core::Counted<ICmiSerializer> {
public:
    bool readOptionsRequest(const core::ParamMap& query, CmiOptions& options) override {
        WString kindText;
        std::uint32_t kind = 0;
        if (!queryValue(query, u"options", kindText) || !parseUnsigned(kindText.trimmed(), kind)) return false;
        Guid id{};
        if (query.has(u"id") && !queryUuid(query, u"id", id)) return false;
        options.kind = kind;
        options.id = id;
        return true;
    }

    bool readNameRequest(const core::ParamMap& query, NameRequest& request) override {
        WString name;
        if (!queryValue(query, u"name", name)) return false;
        name = name.trimmed();
        if (name.isEmpty() || name.size() > kMaxNameLength) return false;
        request.name = std::move(name);
        return true;
    }

    bool readSectionRequest(const core::ParamMap& query, SectionRequest& request) override {
        Guid section{};
        if (!queryUuid(query, u"section", section)) return false;
        request.section = section;
        return true;
    }

    void writeCommandList(Factory*, Writer* writer, Context*, const std::vector<CommandInfoData>& commands) override {
        requireWriter(writer, __LINE__);
        const WString ns = cmiNamespace();
        writer->writeStartElement(u"CommandList", ns);
        writeCommands(writer, ns, commands);
        writer->writeEndElement();
    }

    void writeFragments(Factory*, Writer* writer, Context*, const CmiFragments& fragments, std::uint32_t count) override {
        requireWriter(writer, __LINE__);
        writeFragmentList(writer, cmiNamespace(), fragments, count);
    }

    void writeCommandInfo(Factory*, Writer* writer, Context*, const CommandInfoData& info) override {
        requireWriter(writer, __LINE__);
        writeCommand(writer, cmiNamespace(), info);
    }

    void writeHandlerInfo(Factory*, Writer* writer, Context*, const HandlerInfoData& info) override {
        requireWriter(writer, __LINE__);
        writeHandler(writer, cmiNamespace(), info);
    }

    void writeHandlerInfoEx(Factory*, Writer* writer, Context*, const HandlerInfoExData& info) override {
        requireWriter(writer, __LINE__);
        const WString ns = cmiNamespace();
        writer->writeStartElement(u"handler", ns);
        writeHandler(writer, ns, info.handler);
        writer->writeEndElement();
        writeTextElements(writer, ns,
                          {{u"pointText", info.pointText},
                           {u"presentation1", info.presentation1},
                           {u"presentation2", info.presentation2}});
        const WString modulesNs = documentNamespace(kModulesNamespacePath);
        for (const ModuleMethodDefs& module : info.modules) {
            writer->writeStartElement(u"module", ns);
            writer->writeAttribute(u"text", module.text);
            for (const MethodDef& method : module.methods) writeMethodDefElement(writer, modulesNs, method);
            writer->writeEndElement();
        }
    }

    void writeSettingsResult(Factory*, Writer* writer, Context*, const CmiLoadSettingsParams& params) override {
        requireWriter(writer, __LINE__);
        writer->writeText(params.text);
    }

    void readLoadSettingsParams(Factory*, Reader* reader, Context*, CmiLoadSettingsParams& params) override {
        requireReader(reader, __LINE__);
        WString key;
        bool seen = false;
        readRoot(reader, [&] {
            if (reader->localName() != u"key" || seen) raiseNotReadable(reader, u"the parameters hold one key");
            seen = true;
            key = keyOf(reader);
        });
        if (!seen) raiseNotReadable(reader, u"the parameters name no key");
        params.key = std::move(key);
    }

    void readSaveSettingsParams(Factory*, Reader* reader, Context*, CmiSaveSettingsParams& params) override {
        requireReader(reader, __LINE__);
        WString key, text;
        bool keySeen = false, textSeen = false;
        readRoot(reader, [&] {
            const WString name = reader->localName();
            if (name == u"key" && !keySeen) {
                keySeen = true;
                key = keyOf(reader);
            } else if (name == u"text" && !textSeen) {
                textSeen = true;
                text = boundedText(reader, kMaxSettingsLength);
            } else {
                raiseNotReadable(reader, u"the parameters hold an unknown or repeated element");
            }
        });
        if (!keySeen) raiseNotReadable(reader, u"the parameters name no key");
        params.key = std::move(key);
        params.text = std::move(text);
    }

    bool parsePointRef(const WString& text, NavigationPointRef& point) override {
        std::u16string_view rest(text);
        if (rest.size() > kMaxNameLength) return false;
        if (!rest.empty() && rest.front() == u'/') rest.remove_prefix(1);
        std::u16string_view sectionText = rest, itemText;
        const std::size_t slash = rest.find(u'/');
        if (slash != std::u16string_view::npos) {
            sectionText = rest.substr(0, slash);
            itemText = rest.substr(slash + 1);
            if (itemText.empty() || itemText.find(u'/') != std::u16string_view::npos) return false;
        }
        NavigationPointRef read;
        if (!core::from_string(sectionText, read.section)) return false;
        if (!itemText.empty() && !parseCompositeIdText(itemText, read.item)) return false;
        point = std::move(read);
        return true;
    }

    void writeNavigationPoint(Factory*, Writer* writer, Context*, const NavigationPointRef& point) override {
        requireWriter(writer, __LINE__);
        writePoint(writer, documentNamespace(kCoreNamespacePath), point);
    }

    void writeShortcuts(Factory*, Writer* writer, Context*, const std::vector<ShortcutInfo>& shortcuts) override {
        requireWriter(writer, __LINE__);
        writeShortcutList(writer, cmiNamespace(), shortcuts);
    }

    void writeMenuFragment(Factory*, Writer* writer, Context*, ICmiMenuFragment* fragment) override {
        requireWriter(writer, __LINE__);
        const WString ns = cmiNamespace();
        writer->writeStartElement(u"Fragment", ns);
        if (const ComPtr<ICmiMenuContent> menu = core::query<ICmiMenuContent>(fragment)) {
            const CmiMenuContent& content = menu->content();
            if (content.menuId.isNull()) writeTextElement(writer, u"filter", ns, content.filter);
            else writeTextElement(writer, u"id", ns, core::to_string(content.menuId));
            writeTextElement(writer, u"title", ns, content.title);
            writeCommands(writer, ns, content.commands);
        }
        writer->writeEndElement();
    }

    void writeStartUpData(Factory*, Writer* writer, Context*, const ClientCmiStartUpData& data) override {
        requireWriter(writer, __LINE__);
        writeStartUp(writer, cmiNamespace(), data);
    }

    void writeUpdateInterfaceData(Factory*, Writer* writer, Context*, const CmiUpdateInterfaceData& data) override {
        requireWriter(writer, __LINE__);
        const WString ns = cmiNamespace();
        writeTextElement(writer, u"interfaceState", ns, core::to_string(data.interfaceState));
        writer->writeStartElement(u"startPoint", ns);
        writePoint(writer, ns, data.startPoint);
        writer->writeEndElement();
        writeTextElement(writer, u"pointText", ns, data.pointText);
        writer->writeStartElement(u"startUpData", ns);
        writeStartUp(writer, ns, data.startUpData);
        writer->writeEndElement();
    }

    void readHandlerIds(Factory*, Reader* reader, Context*, std::vector<CompositeID>& ids) override {
        requireReader(reader, __LINE__);
        std::vector<CompositeID> read;
        readRoot(reader, [&] {
            if (reader->localName() != u"id") raiseNotReadable(reader, u"a handler list holds only ids");
            if (read.size() == kMaxEntries) raiseNotReadable(reader, u"too many ids");
            CompositeID id;
            if (!parseCompositeIdText(boundedText(reader).trimmed(), id)) raiseNotReadable(reader, u"an id is malformed");
            read.push_back(std::move(id));
        });
        ids = std::move(read);
    }

    void writeHandlerInfos(Factory*, Writer* writer, Context*, const std::vector<HandlerInfoItem>& items) override {
        requireWriter(writer, __LINE__);
        const WString ns = cmiNamespace();
        for (const HandlerInfoItem& item : items) {
            writer->writeStartElement(u"handler", ns);
            writer->writeAttribute(u"id", compositeIdText(item.id));
            writeHandler(writer, ns, item.data);
            writer->writeEndElement();
        }
    }

    bool readStartFlag(const core::ParamMap& query, std::uint8_t& flag) override {
        WString text;
        if (!queryValue(query, u"start", text)) return false;
        const WString value = text.trimmed().toLower();
        if (value == u"1" || value == u"true") flag = 1;
        else if (value == u"0" || value == u"false") flag = 0;
        else return false;
        return true;
    }
};

}  // namespace

ComPtr<ICmiSerializer> createCmiSerializer() { return core::makeObject<CmiSerializer, ICmiSerializer>(); }

}  // namespace host
