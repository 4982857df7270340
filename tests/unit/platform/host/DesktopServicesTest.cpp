// The platform's desktop services over a file infobase: array and structure
// values, desktops and window settings kept per user across a reopened
// infobase, the desktop's tag, the refresh of reusable values, the desktop
// and value documents the runtime writes and reads, and the SDC block.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "BackendFixture.h"
#include "FileInfoBaseUsers.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "WrittenXml.h"
#include "XmlStreams.h"
#include "components/Kebo.h"
#include "host/Desktop.h"

namespace backend_test {
namespace {

using core::WString;
using host::DesktopEntry;
using host::DesktopInfoRecord;
using host::Value;

Value text(const WString& value) { return Value(core::create_text_value(value)); }

// A host process with the platform's services, current while the test runs.
class ProcessScope {
public:
    // The earlier current process is remembered before this one takes its place; the services are
    // registered first, so code that asks for the current process finds it ready.
    ProcessScope() : previous_(core::current_process()) {
        process.registerPlatformServices();
        core::set_current_process(&process);
    }
    // The body runs before the members are destroyed, so the earlier process is current again by
    // the time this one goes.
    ~ProcessScope() { core::set_current_process(previous_); }
    host::HostProcess process;

private:
    core::RODE_Process* previous_;
};

// A file infobase with one user, one catalog, one enumeration and one document type. Two seances
// exist for each test, one anonymous and one signed in as Alice, and the connection starts
// attached to neither.
class DesktopServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary: it is closed at the end of this statement, so the whole
        // configuration is on disk before connect opens the infobase. The password is hashed with
        // the fewest permitted rounds to keep the tests quick.
        std::ofstream(directory.path() / FileInfoBase::kConfigurationFileName)
            << R"({"name": "Desk", "versionCode": 217,
                  "users": [{"name": "Alice", "password": ")"
            << backend::hashPassword("pw", backend::kMinPasswordIterations) << R"("}],
                  "types": [
                    {"id": "3696282a-d902-4de7-8e79-522f4840e0af", "kind": "catalog", "name": "Products",
                     "presentation": {"en": "Products", "ru": "Товары"}, "attributes": [], "view": ""},
                    {"id": "7acf234d-ce7c-4ee9-972a-4a61a1ae8f27", "kind": "enumeration", "name": "Status",
                     "presentation": {"en": "Status"}, "values": [], "view": ""},
                    {"id": "080ced1e-667a-4409-be14-b28663df063b", "kind": "document", "name": "SalesOrder",
                     "presentation": {"en": "Sales order"}, "attributes": [], "view": ""}]})";
        connection = connect();
        anonymous = connection->createSeance(u"WebClient");
        ComPtr<core::IUnknown> result;
        // Opens the seance that is to be Alice's and makes it current, so the sign-in below
        // applies to it and not to the anonymous one.
        connection->openSeance(result, {0, u"WebClient", u"127.0.0.1", 1, 0}, {u"en", u"en_US"}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        WString message;
        connection->authenticateUser(u"Alice", u"pw", message, false);
        // Read while the seance is still attached; the null id in the next line detaches the
        // connection, and the test of a missing seance counts on that.
        alice = connection->currentSeanceId();
        connection->attachSeance(core::kNullGuid, true, 0);
    }
    ComPtr<FileInfoBaseConnection> connect() { return FileInfoBaseConnection::create(FileInfoBase::open(directory.string())); }
    // Attaches the seance before the storage gets the connection, since settings are kept for the
    // user of the current seance. The connection is shared, so the seance stays attached after the
    // call and replaces the one before it.
    ComPtr<host::IDesktopSettingsStorage> storageOf(const Guid& seance) {
        connection->attachSeance(seance, true, 0);
        auto storage = desktops->getSettingsStorageService();
        storage->attach(connection.get());
        return storage;
    }
    DesktopInfoRecord load(const Guid& seance, bool applyUserSettings, bool onlyVisible = false) {
        DesktopInfoRecord record;
        storageOf(seance)->loadDesktop(record, applyUserSettings, onlyVisible, false);
        return record;
    }

    // The order of the members matters: the process must be current before the desktop service is
    // made and must outlive it, and the connection must be released before the directory that
    // holds its files is removed.
    ProcessScope scope;
    ComPtr<host::IDesktopService> desktops = host::createDesktopService();
    TemporaryDirectory directory;
    ComPtr<FileInfoBaseConnection> connection;
    Guid anonymous, alice;
};

// An entry with an English name. Its value tells whether it is visible: zero hides it, another
// number shows it.
DesktopEntry entry(const WString& english, std::int32_t value, bool windowSettings = true) {
    DesktopEntry e;
    e.name[u"en"] = english;
    e.value = value;
    e.hasWindowSettings = windowSettings;
    return e;
}

}  // namespace

TEST(DesktopValuesTest, StructuresKeepTheirOrderAndNamesWithoutCase) {
    ProcessScope scope;
    auto structure = core::createObject<host::IValueStructure>(host::IValueStructure::clsid);
    auto array = core::createObject<host::IValueArray>(host::IValueArray::clsid);
    ASSERT_TRUE(structure && array);
    // Three inserts give two properties: "objectkey" is "ObjectKey" without regard to case, so the
    // third replaces the first one's value and adds nothing.
    structure->insert(u"ObjectKey", text(u"a"));
    structure->insert(u"SettingValue", Value());
    structure->insert(u"objectkey", text(u"b"));
    EXPECT_EQ(structure->count(), 2u);
    WString name;
    Value value, found;
    ASSERT_TRUE(structure->at(0, name, value));
    // Replacing a value keeps both the place and the spelling of the first insert.
    EXPECT_EQ(name, u"ObjectKey") << "the first name stays";
    ASSERT_TRUE(structure->property(u"OBJECTKEY", found));
    WString textValue;
    EXPECT_TRUE(found.getText(textValue));
    EXPECT_EQ(textValue, u"b");
    // The positions are 0 and 1, so 2 is just past the end; both at and property report a miss by
    // false, not by an exception.
    EXPECT_FALSE(structure->at(2, name, value));
    EXPECT_FALSE(structure->property(u"missing", found));

    array->add(Value(structure));
    EXPECT_EQ(array->get(0).typeCode(), Value::kStructure);
    // Reading past the end of an array gives an empty value, so a caller must check the count
    // where an empty element and a missing one differ.
    EXPECT_TRUE(array->get(1).isEmpty());
    // The type code alone does not tell a text: a number is kSimple as well, yet getText refuses
    // it, so callers must look at its result.
    struct Case {
        Value value;
        std::int32_t code;
        bool isText;
    } cases[] = {
        {Value(), Value::kEmpty, false},
        {text(u"t"), Value::kSimple, true},
        {Value(core::create_number_value(5)), Value::kSimple, false},
        {Value(array), Value::kArray, false},
        {Value(core::create_binary_data_value("x")), Value::kObject, false},
    };
    for (const auto& c : cases) {
        WString t;
        EXPECT_EQ(c.value.typeCode(), c.code);
        EXPECT_EQ(c.value.getText(t), c.isText) << c.code;
    }
}

// Catalogs go to the first list and documents to the second; the enumeration Status appears in
// neither, which leaves one entry in each.
TEST_F(DesktopServicesTest, ConfigurationsDesktopHasItsCatalogsThenItsDocuments) {
    const DesktopInfoRecord record = load(alice, true);
    // The configuration's desktop has 2 here. Later tests save 9 in its place and so tell a user's
    // desktop from this one.
    EXPECT_EQ(record.desktopValue1, 2);
    EXPECT_EQ(record.desktopValue2, 2);
    ASSERT_EQ(record.entries1.size(), 1u);
    ASSERT_EQ(record.entries2.size(), 1u) << "enumerations are no desktop entries";
    EXPECT_EQ(record.entries1[0].name.at(u"ru"), u"Товары");
    EXPECT_EQ(record.entries2[0].name.at(u"en"), u"Sales order");
    EXPECT_TRUE(record.entries1[0].hasWindowSettings);
    EXPECT_NE(record.entries1[0].value, 0) << "visible";
}

TEST_F(DesktopServicesTest, SavedDesktopsArePerUserAndSurviveAReopen) {
    // The 9 marks this desktop as the saved one. Of its two entries one has the value 0, so
    // filtering by visibility must leave just one.
    DesktopInfoRecord edited;
    edited.desktopValue1 = 9;
    edited.entries1 = {entry(u"Shown", 1), entry(u"Hidden", 0)};
    edited.entries1[0].title = u"not kept";
    storageOf(alice)->saveDesktop(edited);

    // The old connection is let go before the new one opens, so what is loaded below comes from
    // the files and not from objects still in memory.
    connection.reset();
    connection = connect();
    const DesktopInfoRecord mine = load(alice, true);
    EXPECT_EQ(mine.desktopValue1, 9);
    ASSERT_EQ(mine.entries1.size(), 2u);
    EXPECT_TRUE(mine.entries1[0].title.empty()) << "titles are the forms side's";
    EXPECT_EQ(load(alice, true, true).entries1.size(), 1u) << "only the visible entries";
    // Without the user's settings the saved desktop is passed over, though the seance is still
    // Alice's.
    EXPECT_EQ(load(alice, false).desktopValue1, 2) << "without the user's settings: the configuration's";
    EXPECT_EQ(load(anonymous, true).desktopValue1, 2) << "another user";
}

TEST_F(DesktopServicesTest, StoredDesktopThatIsNoDesktopGivesTheConfigurations) {
    connection->attachSeance(alice, true, 0);
    // Stored past saveDesktop, straight as text: it is valid JSON, but value1 is a string where a
    // number belongs.
    connection->saveDesktopData("{\"value1\": \"nine\"}");
    const DesktopInfoRecord record = load(alice, true);
    // The stored text has no entries at all, so the one entry found here must be the
    // configuration's catalog; the bad desktop raises nothing.
    EXPECT_EQ(record.entries1.size(), 1u);
}

TEST_F(DesktopServicesTest, TagChangesWithTheClientKindAndTheWindowSettings) {
    const DesktopInfoRecord record = load(alice, true);
    auto storage = storageOf(alice);
    const WString thin = storage->computeDesktopTag(record, false);
    // Tags are equal for equal input, so the same record and client kind must repeat the tag
    // exactly; the boolean alone changes it.
    EXPECT_EQ(thin.size(), 32u);
    EXPECT_EQ(storage->computeDesktopTag(record, false), thin);
    EXPECT_NE(storage->computeDesktopTag(record, true), thin);
    // Products is the catalog's entry on this desktop, so its window settings count toward the
    // tag. The record itself is unchanged, and the same storage must see the new setting when
    // asked again.
    desktops->getUserSettingsValueService(connection.get())->saveSettingValue(u"Products/WindowSettings", text(u"x"));
    EXPECT_NE(storage->computeDesktopTag(record, false), thin);
    // The anonymous user has no window settings, so the tag equals the one Alice had before she
    // saved hers: the tag depends on the settings, not on who the user is.
    EXPECT_EQ(storageOf(anonymous)->computeDesktopTag(record, false), thin) << "another user's settings do not count";
}

TEST_F(DesktopServicesTest, SettingValuesFillTheListItemsThatHaveThem) {
    connection->attachSeance(alice, true, 0);
    auto values = desktops->getUserSettingsValueService(connection.get());
    values->saveSettingValue(u"A/WindowSettings", text(u"stored a"));
    values->saveSettingValue(u"C/WindowSettings", text(u"stored c"));
    // Saving an empty value over a stored one takes the setting away, so C counts as never stored
    // when the list is filled.
    values->saveSettingValue(u"C/WindowSettings", Value());

    // Makes an item as a client sends it: the key that is asked for and an empty place for the
    // setting.
    const auto item = [](const WString& key) {
        auto structure = core::createObject<host::IValueStructure>(host::IValueStructure::clsid);
        structure->insert(u"ObjectKey", text(key));
        structure->insert(u"SettingValue", Value());
        return Value(structure);
    };
    auto items = core::createObject<host::IValueArray>(host::IValueArray::clsid);
    items->add(item(u"A/WindowSettings"));
    items->add(item(u"B/WindowSettings"));
    items->add(item(u"C/WindowSettings"));
    // An item that is no structure is dropped from the list without an error.
    items->add(text(u"no structure"));
    Value list(items);
    // The list is changed in place. Of its four items only A is left: B was never stored, C was
    // emptied, and the text has no key to look up.
    values->loadSettingValues(list);
    const auto filled = list.as<host::IValueArray>();
    ASSERT_TRUE(filled);
    ASSERT_EQ(filled->count(), 1u);
    Value setting;
    WString stored;
    ASSERT_TRUE(filled->get(0).as<host::IValueStructure>()->property(u"SettingValue", setting));
    EXPECT_TRUE(setting.getText(stored));
    EXPECT_EQ(stored, u"stored a");

    // A list whose only key is unknown turns into an empty value, not into an array of no items,
    // so a caller must test isEmpty before taking it as an array.
    Value nothing(core::createObject<host::IValueArray>(host::IValueArray::clsid));
    nothing.as<host::IValueArray>()->add(item(u"B/WindowSettings"));
    values->loadSettingValues(nothing);
    EXPECT_TRUE(nothing.isEmpty()) << "nothing to give: the list is left empty";

    auto structure = core::createObject<host::IValueStructure>(host::IValueStructure::clsid);
    // Structures are refused when they are saved, so the mistake is told at once and not at a
    // later load.
    EXPECT_THROW(values->saveSettingValue(u"S", Value(structure)), core::IllegalArgumentException)
        << "only storable values are kept";
}

// Two missing things are told apart: a storage without a connection raises IllegalStateException,
// while one whose connection has no seance raises SeanceContextException with the code 2.
TEST_F(DesktopServicesTest, UserSettingsNeedASeanceAndAFileInfobase) {
    auto storage = desktops->getSettingsStorageService();
    DesktopInfoRecord record;
    EXPECT_THROW(storage->loadDesktop(record, true, false, false), core::IllegalStateException) << "not attached";
    storage->attach(connection.get());
    EXPECT_EQ(codeRaised<backend::SeanceContextException>([&] { storage->loadDesktop(record, true, false, false); }), 2);
    // Counting refreshes needs a seance just as the settings do, since the count is kept for each
    // one.
    EXPECT_EQ(codeRaised<backend::SeanceContextException>([&] { connection->refreshReusableValues(3); }), 2);
    // Null is refused by attach itself and not at the first use of the storage.
    EXPECT_THROW(storage->attach(nullptr), core::IllegalArgumentException);
}

TEST_F(DesktopServicesTest, RefreshesAreCountedPerSeance) {
    connection->attachSeance(alice, true, 0);
    connection->refreshReusableValues(3);
    connection->refreshReusableValues(3);
    EXPECT_EQ(connection->reusableValuesRefreshes(), 2u);
    // The connection is the same, but the count follows the seance it is attached to: two
    // refreshes for Alice, none for the anonymous one.
    connection->attachSeance(anonymous, true, 0);
    EXPECT_EQ(connection->reusableValuesRefreshes(), 0u);
}

namespace {

// The desktop of a document; the reader is moved to its root first.
DesktopInfoRecord readDesktop(const std::string& xml) {
    const ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();
    core::write_all(body.get(), xml);
    // The reader starts at the stream's position, which writing has left at the end.
    body->seek(0);
    const ComPtr<xml2::IXmlReader> reader = host::createXmlBodyReader(body, 1 << 24);
    // Skips whatever stands before the root element. The loop also ends when read gives false, so
    // a document without an element does not keep it running.
    while (reader->read() && reader->nodeType() != xml2::XmlNodeType::Element) {
    }
    DesktopInfoRecord record;
    host::readDesktopInfoElements(reader.get(), record);
    return record;
}

}  // namespace

TEST(DesktopDocumentsTest, DesktopIsReadBackAsItWasWritten) {
    ProcessScope scope;
    DesktopInfoRecord record;
    record.desktopValue1 = -3;
    record.entries1 = {entry(u"Products", 1), entry(u"Hidden", 0, false)};
    // Letters outside ASCII and the angle brackets, which XML must escape, both have to come back
    // unchanged; the whole map of names is compared below.
    record.entries1[0].name[u"ru"] = u"Товары <все>";
    record.entries1[0].title = u"Products";
    record.entries1[1].trailingValue = 7;
    record.entries2 = {entry(u"Orders", 1)};
    const std::string xml = zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
        // The writer gives only what is inside the desktop, so the caller opens and closes the
        // root element; the reader likewise starts from a root that is already found.
        writer->writeStartElement(u"DesktopInfo", u"http://zorv.local/8.2/managed-application/core");
        host::writeDesktopInfoElements(writer, record);
        writer->writeEndElement();
    });
    const DesktopInfoRecord read = readDesktop(xml);
    EXPECT_EQ(read.desktopValue1, -3);
    ASSERT_EQ(read.entries1.size(), 2u);
    EXPECT_EQ(read.entries1[0].name, record.entries1[0].name);
    EXPECT_EQ(read.entries1[0].title, u"Products");
    // The second entry differs from the helper's default in hasWindowSettings and in
    // trailingValue, so a reader that filled in defaults would be caught here.
    EXPECT_FALSE(read.entries1[1].hasWindowSettings);
    EXPECT_EQ(read.entries1[1].value, 0);
    EXPECT_EQ(read.entries1[1].trailingValue, 7);
    ASSERT_EQ(read.entries2.size(), 1u);
}

TEST(DesktopDocumentsTest, MalformedDesktopsAreRefused) {
    ProcessScope scope;
    std::string crowded = "<d><entries1>";
    // The loop includes its bound and so writes 10001 entries, each of them acceptable alone; it
    // is their number that is refused.
    for (int i = 0; i <= 10000; ++i) crowded += "<entry/>";
    crowded += "</entries1></d>";
    // One fault in each: letters after a number, a number too large for 32 bits (the greatest is
    // 2147483647), no number at all, loose text, an unknown element, a boolean that is not XML's,
    // a name without its language, an item of the wrong name, and too many entries.
    const std::string cases[] = {
        "<d><desktopValue1>1x</desktopValue1></d>",
        "<d><desktopValue1>99999999999</desktopValue1></d>",
        "<d><desktopValue1></desktopValue1></d>",
        "<d>text</d>",
        "<d><other/></d>",
        "<d><entries1><entry hasWindowSettings=\"yes\"/></entries1></d>",
        "<d><entries1><entry><name>no language</name></entry></entries1></d>",
        "<d><entries1><item/></entries1></d>",
        crowded,
    };
    // Only the first 80 characters go into a failure message, since the crowded document has ten
    // thousand entries.
    for (const std::string& xml : cases)
        EXPECT_THROW(readDesktop(xml), kebo::KeboException) << xml.substr(0, 80);
}

TEST(DesktopDocumentsTest, ValuesAndMessagesAsElements) {
    ProcessScope scope;
    auto structure = core::createObject<host::IValueStructure>(host::IValueStructure::clsid);
    structure->insert(u"n", Value(core::create_number_value(4)));
    // An empty value keeps its property and is written as xsi:nil, so a reader can tell it from a
    // property that is absent.
    structure->insert(u"none", Value());
    auto items = core::createObject<host::IValueArray>(host::IValueArray::clsid);
    items->add(Value(structure));
    items->add(text(u"a&b"));
    // The expected piece begins after the element's name, so it fixes the types, the order of the
    // properties and the escaping of & but not how the namespaces are declared.
    const std::string xml = zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
        host::writeValueElement(writer, Value(items), u"/8.2/managed-application/user-settings", u"list");
    });
    EXPECT_NE(xml.find("xsi:type=\"Array\"><item xsi:type=\"Structure\"><property name=\"n\" xsi:type=\"xs:decimal\">4"
                       "</property><property name=\"none\" xsi:nil=\"true\"/></item><item xsi:type=\"xs:string\">a&amp;b"
                       "</item></list>"),
              std::string::npos)
        << xml;

    Value deep;
    // Each round wraps the value so far in a new array, which gives 40 arrays around an empty
    // value. The writer must refuse this depth by an exception and not go on down the nesting.
    for (int depth = 0; depth < 40; ++depth) {
        auto outer = core::createObject<host::IValueArray>(host::IValueArray::clsid);
        outer->add(deep);
        deep = Value(outer);
    }
    EXPECT_THROW(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) { host::writeValueElement(writer, deep, u"/p", u"v"); }),
                 kebo::KeboException)
        << "nesting has a bound";

    auto messages = core::createObject<host::IMessageList>(host::IMessageList::clsid);
    // The messages must be written in the order in which they were appended; the pieces looked for
    // below stand side by side, so nothing may come between them.
    messages->append(host::createUserMessage(u"first").get());
    messages->append(host::createUserMessage(u"second").get());
    const std::string list = zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
        writer->writeStartElement(u"UserMessages", u"http://zorv.local/8.1/data/talmir");
        host::writeUserMessageElements(writer, messages.get());
        writer->writeEndElement();
    });
    EXPECT_NE(list.find("<message>first</message><message>second</message>"), std::string::npos) << list;
}

// Walks the block by its own lengths: five bytes of signature, a count of two bytes, then for each
// text a length of two bytes and the text itself.
TEST(DesktopDocumentsTest, SdcBlockListsItsTextsAfterTheHeader) {
    ProcessScope scope;
    const auto block = core::create_memory_stream();
    host::createSdcDataService()->getSdcData()->writeTo(block.get());
    block->seek(0);
    const std::string bytes = core::read_all(block.get());
    // The smallest block is the header alone, 5 + 2 bytes; the check stops the test before the
    // count at byte 5 is read from a shorter one.
    ASSERT_GE(bytes.size(), 7u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("ZSDC\1"));
    // Reads two bytes with the low one first: 2C 01 gives 0x2C + 0x100 = 300. Each goes through
    // unsigned char, for a plain char may be signed, and a byte from 0x80 up would then turn into
    // a huge number.
    const auto number = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // The first text's length follows the five signature bytes and the two bytes of the count.
    std::size_t at = 7;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < number(5); ++i) {
        // Both bytes of a length must be inside the block before they are read; this also keeps
        // the start given to substr within range.
        ASSERT_LE(at + 2, bytes.size());
        const std::size_t size = number(at);
        texts.push_back(bytes.substr(at + 2, size));
        // Moves on by the stated length even when substr found fewer bytes, so a length that runs
        // past the end is caught by the check in the next round or by the one after the loop.
        at += 2 + size;
    }
    EXPECT_EQ(at, bytes.size()) << "nothing after the last text";
    EXPECT_EQ(texts.front(), "http://zorv.local/8.2/managed-application/core");
}

}  // namespace backend_test
