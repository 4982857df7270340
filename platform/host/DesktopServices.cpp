// The platform's desktop services: array and structure values, the desktop
// service (the settings storage of desktops and the user-settings value
// service over a file infobase's user settings), the SDC data service, and
// what the runtime's serializers and data-object factory write and read of
// desktops, user messages and platform values.
//
// A user's desktop is the one the user saved, else the configuration's: its
// catalogs in the first section and its documents in the second, every entry
// visible and with window settings. Saved desktops are kept as JSON.
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "DataObjectXml.h"
#include "PlatformServices.h"
#include "components/FileInfoBaseServices.h"
#include "components/Kebo.h"
#include "core/Logger.h"
#include "coreqx/Counted.h"
#include "coreqx/EvpDigest.h"
#include "host/ApplicationConfiguration.h"
#include "host/DynamicLists.h"

namespace host {

namespace {

// Keeps users' desktops and window settings, and turns desktops, messages and values into XML. A
// desktop storage must be attached to an infobase context first; it then loads the saved JSON or
// falls back to a desktop built from the configuration, and derives a tag from the same JSON.
// Value arrays and structures guard their contents with their own mutex and are walked recursively
// when written. The XML readers fill a local record and hand it over only once the whole element
// has been read.
constexpr const char* kLoggerName = "DesktopServices";
// The most entries a desktop section read from a client may hold, and the
// deepest nesting of values written.
constexpr std::size_t kMaxDesktopEntries = 10000;
// The outermost value has depth 0, so depths 0 to 32 are written and depth 33 raises. The limit
// also ends the recursion for an array that contains itself.
constexpr int kMaxValueDepth = 32;

// The line comes from the caller, so the exception points at the failed check and not at this
// helper.
[[noreturn]] void raiseState(int line, const char* expression) {
    throw core::IllegalStateException(kPlatformModuleName, line, __FILE__, expression);
}

// --- values ------------------------------------------------------------------

class ValueArray final : public core::Counted<IValueArray> {
public:
    std::uint32_t count() override {
        std::lock_guard lock(mutex_);
        return static_cast<std::uint32_t>(items_.size());
    }
    Value get(std::uint32_t index) override {
        std::lock_guard lock(mutex_);
        // An index past the end gives an empty value instead of an error. Items are never removed,
        // so an index below an earlier count() stays valid while other threads add.
        return index < items_.size() ? items_[index] : Value();
    }
    void add(const Value& item) override {
        std::lock_guard lock(mutex_);
        items_.push_back(item);
    }

private:
    std::mutex mutex_;
    std::vector<Value> items_;
};

// Properties stand in a vector, so at() walks them in the order of insertion and a lookup by name
// is a linear search. Names are unique regardless of letter case.
class ValueStructure final : public core::Counted<IValueStructure> {
public:
    void insert(const WString& name, const Value& value) override {
        std::lock_guard lock(mutex_);
        for (auto& [known, held] : properties_)
            if (known.equalsNoCase(name)) {
                // A replaced property keeps its position and its first spelling: inserting "Key"
                // and then "KEY" leaves one property, "Key", with the second value.
                held = value;
                return;
            }
        properties_.emplace_back(name, value);
    }
    bool property(const WString& name, Value& value) override {
        std::lock_guard lock(mutex_);
        for (const auto& [known, held] : properties_)
            if (known.equalsNoCase(name)) {
                value = held;
                return true;
            }
        // The caller's value is left untouched when there is no such property.
        return false;
    }
    std::uint32_t count() override {
        std::lock_guard lock(mutex_);
        return static_cast<std::uint32_t>(properties_.size());
    }
    bool at(std::uint32_t index, WString& name, Value& value) override {
        std::lock_guard lock(mutex_);
        // Past the end neither output is changed. A loop over count() must heed the result, as
        // writeValueContent does.
        if (index >= properties_.size()) return false;
        name = properties_[index].first;
        value = properties_[index].second;
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<WString, Value>> properties_;
};

// --- desktops ----------------------------------------------------------------

nlohmann::json entriesJson(const std::vector<DesktopEntry>& entries) {
    // Made an array explicitly, so that a section without entries is stored as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const DesktopEntry& entry : entries) {
        nlohmann::json name = nlohmann::json::object();
        for (const auto& [language, text] : entry.name) name[language.toUtf8()] = text.toUtf8();
        list.push_back({{"name", std::move(name)},
                        {"value", entry.value},
                        {"hasWindowSettings", entry.hasWindowSettings},
                        {"trailingValue", entry.trailingValue}});
    }
    return list;
}

// The storage's form of a desktop (titles are the forms side's, not kept).
std::string desktopJson(const DesktopInfoRecord& record) {
    // The keys must match those desktopFromJson asks for, or saved desktops no longer load. The
    // library sorts object keys, so equal desktops give equal text, which computeDesktopTag relies
    // on.
    return nlohmann::json{{"value1", record.desktopValue1},
                          {"value2", record.desktopValue2},
                          {"entries1", entriesJson(record.entries1)},
                          {"entries2", entriesJson(record.entries2)}}
        .dump();
}

// at() and get() throw the library's exception on a missing key or a wrong type, and
// desktopFromJson catches it, so one bad entry rejects the whole desktop. The title is not stored
// and stays empty here.
std::vector<DesktopEntry> entriesFromJson(const nlohmann::json& list) {
    std::vector<DesktopEntry> entries;
    for (const nlohmann::json& item : list) {
        DesktopEntry entry;
        for (const auto& [language, text] : item.at("name").items())
            entry.name[WString::fromUtf8(language)] = WString::fromUtf8(text.get<std::string>());
        entry.value = item.at("value").get<std::int32_t>();
        entry.hasWindowSettings = item.at("hasWindowSettings").get<bool>();
        entry.trailingValue = item.at("trailingValue").get<std::int32_t>();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A saved desktop; false when the data is not one (it is then not used).
bool desktopFromJson(const std::string& data, DesktopInfoRecord& record) {
    try {
        const nlohmann::json root = nlohmann::json::parse(data);
        // Filled completely before it is moved to the caller, so a fault halfway through leaves
        // the caller's record unchanged.
        DesktopInfoRecord parsed;
        parsed.desktopValue1 = root.at("value1").get<std::int32_t>();
        parsed.desktopValue2 = root.at("value2").get<std::int32_t>();
        parsed.entries1 = entriesFromJson(root.at("entries1"));
        parsed.entries2 = entriesFromJson(root.at("entries2"));
        record = std::move(parsed);
        return true;
    } catch (const nlohmann::json::exception& e) {
        core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
        // The fault text is built only when debug logging is on. The caller learns of the failure
        // from the result alone and falls back to the configuration's desktop.
        if (logger.isDebugEnabled()) {
            const WString fault = WString::fromUtf8(e.what());
            const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"loadDesktop"}, {u"fault", fault}};
            logger.log(core::LogLevel::Debug, properties, 2, nullptr, __LINE__, __FILE__);
        }
        return false;
    }
}

// The configuration's desktop: its catalogs, then its documents.
DesktopInfoRecord configurationDesktop(IInfoBaseContext* context) {
    DesktopInfoRecord record;
    const auto source = core::query<IApplicationConfigurationSource>(context);
    const auto configuration = source ? source->getApplicationConfiguration() : nullptr;
    // Without a configuration the desktop is empty, which is not treated as an error.
    if (!configuration) return record;
    for (const ConfigurationType& type : configuration->types) {
        if (type.kind == ConfigurationTypeKind::Enumeration) continue;
        // Only catalogs go to the first section; every other kind that is not an enumeration lands
        // in the second.
        auto& section = type.kind == ConfigurationTypeKind::Catalog ? record.entries1 : record.entries2;
        DesktopEntry entry;
        entry.name = type.presentations;
        // Any value but 0 survives the onlyVisible filter of loadDesktop.
        entry.value = 1;
        entry.hasWindowSettings = true;
        // The entry's position within its own section, taken before it is added: catalogs A and B
        // get 0 and 1, and a document listed after them starts again at 0.
        entry.trailingValue = static_cast<std::int32_t>(section.size());
        section.push_back(std::move(entry));
    }
    return record;
}

// Never returns null: a null context raises an argument exception, and a context that offers no
// settings store raises a state exception.
core::ComPtr<backend::IUserSettingsStore> userSettingsOf(IInfoBaseContext* context) {
    if (!context) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "context != nullptr");
    auto store = core::query<backend::IUserSettingsStore>(context);
    if (!store) raiseState(__LINE__, "the infobase keeps user settings");
    return store;
}

// Needs attach() before any other call; until then the other methods raise a state exception.
class DesktopSettingsStorage final : public core::Counted<IDesktopSettingsStorage> {
public:
    void attach(IInfoBaseContext* context) override {
        // The store is fetched first. If that throws, both members keep what they held, so a
        // failed second attach leaves the earlier one in force.
        store_ = userSettingsOf(context);
        context_ = ComPtr<IInfoBaseContext>(context);
    }

    void loadDesktop(DesktopInfoRecord& record, bool applyUserSettings, bool onlyVisible, bool) override {
        requireAttached(__LINE__);
        std::string data;
        // The conditions run left to right, and the first that holds selects the configuration's
        // desktop: saved settings are not wanted, none are stored, or the stored text is
        // unreadable.
        if (!applyUserSettings || !store_->loadDesktopData(data) || !desktopFromJson(data, record))
            record = configurationDesktop(context_.get());
        if (onlyVisible) {
            // Hidden entries are dropped without renumbering the rest: if the entry with
            // trailingValue 1 goes from 0, 1, 2, the others still hold 0 and 2.
            const auto hidden = [](const DesktopEntry& entry) { return entry.value == 0; };
            std::erase_if(record.entries1, hidden);
            std::erase_if(record.entries2, hidden);
        }
    }

    void saveDesktop(const DesktopInfoRecord& record) override {
        requireAttached(__LINE__);
        // Entry titles are lost here, because desktopJson leaves them out. For the same reason a
        // changed title does not alter the tag.
        store_->saveDesktopData(desktopJson(record));
    }

    // The first 16 bytes of a SHA-256 over the desktop, the client kind and
    // the user's window settings.
    WString computeDesktopTag(const DesktopInfoRecord& record, bool forWebClient) override {
        requireAttached(__LINE__);
        core::EvpDigest digest(EVP_sha256());
        const std::string desktop = desktopJson(record);
        digest.add(desktop.data(), desktop.size());
        // The length is passed explicitly because the second literal is a single zero byte, which
        // a length taken from the string would miss. The byte gives web and other clients
        // different tags for the same desktop.
        digest.add(forWebClient ? "\1" : "\0", 1);
        // Part of the digest so that the tag also changes when only the window settings' revision
        // does.
        const std::string revision = store_->windowSettingsRevision();
        digest.add(revision.data(), revision.size());
        const auto full = digest.value<32>();
        std::array<std::uint8_t, 16> tag{};
        std::copy_n(full.begin(), tag.size(), tag.begin());
        return core::to_hex(tag);
    }

private:
    void requireAttached(int line) const {
        if (!store_) raiseState(line, "the settings storage is attached");
    }

    // A set store also marks the storage as attached. The context is kept beside it for
    // loadDesktop, which builds the configuration's desktop from it.
    ComPtr<backend::IUserSettingsStore> store_;
    ComPtr<IInfoBaseContext> context_;
};

// Setting values of one seance's user. The list keeps the items whose object
// key has a stored value; without any it is left empty.
class UserSettingsValueService final : public core::Counted<IUserSettingsValueService> {
public:
    explicit UserSettingsValueService(ComPtr<backend::IUserSettingsStore> store) : store_(std::move(store)) {}

    void loadSettingValues(Value& settingsList) override {
        // Taken before the clear, so that the items outlive the caller's reference to them. A
        // value that is not an array ends up empty as well.
        const auto items = settingsList.as<IValueArray>();
        settingsList.clear();
        if (!items) return;
        ComPtr<IValueArray> filled;
        const std::uint32_t count = items->count();
        for (std::uint32_t index = 0; index < count; ++index) {
            const auto item = items->get(index).as<IValueStructure>();
            Value objectKey;
            WString key;
            // Skips an item that is no structure, has no ObjectKey or has a key that yields no
            // text. Such items are dropped from the list and raise nothing.
            if (!item || !item->property(u"ObjectKey", objectKey) || !objectKey.getText(key)) continue;
            ComPtr<core::IUnknown> stored = store_->loadWindowSetting(key);
            if (!stored) continue;
            item->insert(u"SettingValue", Value(std::move(stored)));
            // Created at the first match only, so a list without matches stays an empty value and
            // does not become an empty array. Of items A, B and C with only B stored, the result
            // is an array holding B.
            if (!filled) filled = core::makeObject<ValueArray, IValueArray>();
            filled->add(Value(item));
        }
        if (filled) settingsList = Value(filled);
    }

    void saveSettingValue(const WString& objectKey, const Value& value) override {
        store_->saveWindowSetting(objectKey, value.object());
    }

private:
    ComPtr<backend::IUserSettingsStore> store_;
};

class DesktopService final : public core::Counted<IDesktopService> {
public:
    ComPtr<IDesktopSettingsStorage> getSettingsStorageService() override {
        // Each call gives a new, unattached storage, so the caller must attach it before use.
        return core::makeObject<DesktopSettingsStorage, IDesktopSettingsStorage>();
    }
    ComPtr<IUserSettingsValueService> getUserSettingsValueService(IInfoBaseContext* context) override {
        // Bound to the store of this context for good. A context without user settings raises
        // here, not at the first load or save.
        return core::makeObject<UserSettingsValueService, IUserSettingsValueService>(userSettingsOf(context));
    }
};

// --- the SDC data block ------------------------------------------------------

// The block: "ZSDC", format 1, then the count of texts and each text's UTF-8
// bytes after its length (16-bit numbers, little-endian): the names the
// documents of the client protocol use most.
std::string sdcBlock() {
    const std::u16string_view texts[] = {
        u"http://zorv.local/8.2/managed-application/core",
        u"http://zorv.local/8.2/managed-application/user-settings",
        u"http://zorv.local/8.1/data/talmir",
        u"http://zorv.local/8.2/data/core",
        kXmlSchemaNamespace,
        kXmlSchemaInstanceNamespace,
        u"DesktopInfo",
        u"UserMessages",
        u"settingsList",
        u"Value",
    };
    const auto putNumber = [](std::string& out, std::size_t value) {
        // Low byte first: 300, which is 0x012C, becomes 2C 01. Only the low 16 bits are kept, so
        // neither the count nor the length of a text may exceed 65535.
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    std::string block = "ZSDC\1";
    // With the ten texts above this gives 0A 00. The count comes from the array, so a text can be
    // added without changing it by hand.
    putNumber(block, std::size(texts));
    for (const std::u16string_view text : texts) {
        const std::string bytes = WString(text).toUtf8();
        // The length counts UTF-8 bytes, not characters: "Value" is stored as 05 00 followed by
        // its five bytes.
        putNumber(block, bytes.size());
        block += bytes;
    }
    return block;
}

class SdcData final : public core::Counted<ISdcData> {
public:
    void writeTo(core::IRandomAccessStream* stream) override {
        if (!stream) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "stream != nullptr");
        // Built on the first call and shared by all later ones; the language makes this
        // initialisation safe across threads.
        static const std::string block = sdcBlock();
        stream->write(block.data(), block.size());
    }
};

class SdcDataService final : public core::Counted<ISdcDataService> {
public:
    ComPtr<ISdcData> getSdcData() override { return core::makeObject<SdcData, ISdcData>(); }
    // The demo platform keeps no entries: the call is recorded.
    void setEntry(std::uint32_t entry, core::IUnknown* object) override {
        // Only the entry's number and whether an object was given are recorded; no reference to
        // the object is kept.
        recordPlatformCall(core::current_process(),
                           "sdcData entry " + std::to_string(entry) + (object ? " set" : " cleared"));
    }
};

// --- documents ---------------------------------------------------------------

void requireWriter(xml2::IXmlWriter* writer, int line) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "writer != nullptr");
}

WString numberText(std::int32_t value) { return core::toWString(static_cast<std::int64_t>(value)); }

void writeEntries(xml2::IXmlWriter* writer, std::u16string_view section, const WString& ns,
                  const std::vector<DesktopEntry>& entries) {
    writer->writeStartElement(WString(section), ns);
    for (const DesktopEntry& entry : entries) {
        writer->writeStartElement(u"entry", ns);
        writer->writeAttribute(u"value", numberText(entry.value));
        writer->writeAttribute(u"hasWindowSettings", entry.hasWindowSettings ? u"true" : u"false");
        writer->writeAttribute(u"trailingValue", numberText(entry.trailingValue));
        for (const auto& [language, text] : entry.name) {
            writer->writeStartElement(u"name", ns);
            writer->writeAttribute(u"lang", language);
            writer->writeText(text);
            writer->writeEndElement();
        }
        // An empty title gets no element, and readEntry then leaves the title as it was created,
        // so nothing is lost between the two.
        if (!entry.title.empty()) writeTextElement(writer, u"title", ns, entry.title);
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

std::int32_t readNumber(xml2::IXmlReader* reader, const WString& text) {
    const std::string digits = text.trimmed().toUtf8();
    std::int32_t value = 0;
    // The text must be a decimal number in full: "-5" passes, while "+5", "5x" and 2147483648,
    // which is beyond 32 bits, raise.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        raiseNotReadable(reader, u"a number is expected");
    return value;
}

std::int32_t numberAttribute(xml2::IXmlReader* reader, std::u16string_view name) {
    WString text;
    // A missing attribute counts as 0, but one that is present and empty goes to readNumber and
    // raises.
    if (!reader->getAttribute(WString(name), {}, text)) return 0;
    return readNumber(reader, text);
}

DesktopEntry readEntry(xml2::IXmlReader* reader) {
    DesktopEntry entry;
    // An entry without this attribute gets 0, which loadDesktop takes as hidden.
    entry.value = numberAttribute(reader, u"value");
    entry.trailingValue = numberAttribute(reader, u"trailingValue");
    WString flag;
    if (reader->getAttribute(u"hasWindowSettings", {}, flag)) {
        if (flag != u"true" && flag != u"false") raiseNotReadable(reader, u"hasWindowSettings is true or false");
        entry.hasWindowSettings = flag == u"true";
    }
    // The attributes above are read first, because this call moves the reader on into the
    // children.
    readChildren(reader, [&] {
        const WString name = reader->localName();
        if (name == u"name") {
            WString language;
            if (!reader->getAttribute(u"lang", {}, language) || language.empty())
                raiseNotReadable(reader, u"a name has no language");
            // A second name in the same language replaces the first.
            entry.name[language] = reader->readElementText();
        } else if (name == u"title") {
            entry.title = reader->readElementText();
        } else {
            raiseNotReadable(reader, u"an entry holds an unknown element");
        }
    });
    return entry;
}

void readEntries(xml2::IXmlReader* reader, std::vector<DesktopEntry>& entries) {
    // Clearing first means that a repeated section replaces the earlier one instead of adding to
    // it.
    entries.clear();
    readChildren(reader, [&] {
        if (reader->localName() != u"entry") raiseNotReadable(reader, u"a desktop section holds only entries");
        // Checked before the entry is read, so 10000 entries pass and the next one raises without
        // being parsed.
        if (entries.size() == kMaxDesktopEntries) raiseNotReadable(reader, u"a desktop section has too many entries");
        entries.push_back(readEntry(reader));
    });
}

// Expects the value's start element to be open with no content yet, since each branch writes its
// attribute before any child or text. The caller closes the element.
void writeValueContent(xml2::IXmlWriter* writer, const Value& value, const WString& ns, int depth) {
    if (depth > kMaxValueDepth) raiseNotWritable();
    switch (value.typeCode()) {
    case Value::kEmpty:
        writer->writeAttribute(u"xsi:nil", u"true");
        return;
    case Value::kArray: {
        const auto items = value.as<IValueArray>();
        writer->writeAttribute(u"xsi:type", u"Array");
        const std::uint32_t count = items->count();
        for (std::uint32_t index = 0; index < count; ++index) {
            writer->writeStartElement(u"item", ns);
            writeValueContent(writer, items->get(index), ns, depth + 1);
            writer->writeEndElement();
        }
        return;
    }
    case Value::kStructure: {
        const auto structure = value.as<IValueStructure>();
        writer->writeAttribute(u"xsi:type", u"Structure");
        const std::uint32_t count = structure->count();
        for (std::uint32_t index = 0; index < count; ++index) {
            WString name;
            Value property;
            // Ends the list early if the structure reports no property at this index, so no empty
            // <property> is written.
            if (!structure->at(index, name, property)) break;
            writer->writeStartElement(u"property", ns);
            writer->writeAttribute(u"name", name);
            writeValueContent(writer, property, ns, depth + 1);
            writer->writeEndElement();
        }
        return;
    }
    case Value::kSimple: {
        const auto storable = value.as<core::IStorableValue>();
        // Only a value that names its storage kind "number" is typed xs:decimal; all other simple
        // values go out as xs:string with their text.
        const bool number = storable && storable->storageKind() == "number";
        writer->writeAttribute(u"xsi:type", number ? u"xs:decimal" : u"xs:string");
        writer->writeText(value.as<core::IValue>()->getTextValue());
        return;
    }
    default:
        // The remaining kinds are told apart by the interface they offer, and the first match
        // decides. An object offering none of the three raises.
        if (const auto points = value.as<IBpPointValueList>()) {
            writer->writeAttribute(u"xsi:type", u"BpPointValueList");
            const std::uint32_t count = points->count();
            for (std::uint32_t index = 0; index < count; ++index) {
                const auto [name, presentation] = points->at(index);
                writer->writeStartElement(u"point", ns);
                writeAttributes(writer, {{u"name", name}, {u"presentation", presentation}});
                writer->writeEndElement();
            }
            return;
        }
        if (const auto object = value.as<IDataObjectContent>()) {
            writer->writeAttribute(u"xsi:type", object->dataTypeName());
            object->writeContent(writer, ns);
            return;
        }
        if (const auto binary = value.as<core::IBinaryDataValue>()) {
            writer->writeAttribute(u"xsi:type", u"xs:base64Binary");
            const auto stream = binary->getStream();
            // Binary data without a stream is written as an empty text rather than refused.
            writer->writeText(base64Text(stream ? core::read_all(stream.get()) : std::string()));
            return;
        }
        raiseNotWritable();
    }
}

}  // namespace

core::Result createValueArray(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ValueArray>(outer, iid, out);
}

core::Result createValueStructure(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ValueStructure>(outer, iid, out);
}

ComPtr<IDesktopService> createDesktopService() { return core::makeObject<DesktopService, IDesktopService>(); }

ComPtr<ISdcDataService> createSdcDataService() { return core::makeObject<SdcDataService, ISdcDataService>(); }

// <desktopValue1>, <desktopValue2>, then the sections <entries1> and
// <entries2>, each an <entry value hasWindowSettings trailingValue> per
// entry with a <name lang> per language and its <title> when it has one.
void writeDesktopInfoElements(xml2::IXmlWriter* writer, const DesktopInfoRecord& record) {
    requireWriter(writer, __LINE__);
    const WString ns = documentNamespace(kCoreNamespacePath);
    writeTextElement(writer, u"desktopValue1", ns, numberText(record.desktopValue1));
    writeTextElement(writer, u"desktopValue2", ns, numberText(record.desktopValue2));
    writeEntries(writer, u"entries1", ns, record.entries1);
    writeEntries(writer, u"entries2", ns, record.entries2);
}

// The children of the root element the reader is on, in any namespace and
// order; an unknown element, stray text or a malformed number raises
// kebo::KeboException. The reader bounds the body's size, the sections
// their entries.
void readDesktopInfoElements(xml2::IXmlReader* reader, DesktopInfoRecord& record) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
    // The caller must already have moved the reader to the root element; this function does not
    // search for it.
    if (reader->nodeType() != xml2::XmlNodeType::Element) raiseNotReadable(reader, u"the reader is on no element");
    // Read into a local, so the caller's record changes only when the whole desktop is accepted.
    // Elements that are absent keep the defaults of a new record.
    DesktopInfoRecord read;
    readChildren(reader, [&] {
        const WString name = reader->localName();
        if (name == u"desktopValue1") read.desktopValue1 = readNumber(reader, reader->readElementText());
        else if (name == u"desktopValue2") read.desktopValue2 = readNumber(reader, reader->readElementText());
        else if (name == u"entries1") readEntries(reader, read.entries1);
        else if (name == u"entries2") readEntries(reader, read.entries2);
        else raiseNotReadable(reader, u"a desktop holds an unknown element");
    });
    record = std::move(read);
}

// A <message> with its text per message, oldest first.
void writeUserMessageElements(xml2::IXmlWriter* writer, IMessageList* messages) {
    requireWriter(writer, __LINE__);
    if (!messages) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "messages != nullptr");
    const WString ns = documentNamespace(u"/8.1/data/talmir");
    const std::uint32_t count = messages->count();
    for (std::uint32_t index = 0; index < count; ++index)
        if (const auto message = messages->at(index)) writeTextElement(writer, u"message", ns, message->text());
}

// <name xsi:type="..."> in the namespace of the path: an array's <item>s, a
// structure's <property name>s, a point-value list's <point name
// presentation>s, a simple value's text, xsi:nil for none.
void writeValueElement(xml2::IXmlWriter* writer, const Value& value, const WString& namespacePath,
                       const WString& name) {
    requireWriter(writer, __LINE__);
    const WString ns = documentNamespace(namespacePath);
    writer->writeStartElement(name, ns);
    // Both prefixes are declared on this outer element because writeValueContent writes them as
    // plain text in names and type values such as xsi:type and xs:decimal, also on nested
    // elements.
    writer->writeNamespace(u"xs", WString(kXmlSchemaNamespace));
    writer->writeNamespace(u"xsi", WString(kXmlSchemaInstanceNamespace));
    writeValueContent(writer, value, ns, 0);
    writer->writeEndElement();
}

// The entry's name in the current interface language, else its first text.
WString desktopEntryTitle(IManagedApplication& application, const DesktopEntry& entry) {
    std::vector<WString> texts;
    application.getLanguageTexts(entry.name, texts);
    core::RODE_Process* process = core::current_process();
    // Without a current process the first language is used.
    const std::uint32_t language = process ? process->currentLanguageIndex() : 0;
    // An empty text for the current language does not count: with texts "" and "Goods" and
    // language 0, the loop below returns "Goods".
    if (language < texts.size() && !texts[language].empty()) return texts[language];
    for (const WString& text : texts)
        if (!text.empty()) return text;
    // Reached when the application gave no usable text; the first of the entry's own names then
    // serves, even if it is empty.
    return entry.name.empty() ? WString() : entry.name.begin()->second;
}

}  // namespace host
