// What the file infobase tells the application information of a login (the
// seance's locale, the configuration's metadata, the version stamp of its
// configuration manager) and how the application runtime's root serializer
// writes the record it is given.
#include <cstring>
#include <filesystem>
#include <functional>

#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "XmlStreams.h"
#include "components/Xml.h"
#include "host/Application.h"
#include "host/ApplicationInfo.h"

namespace backend_test {
namespace {

using core::WString;

// Runs each test on a fresh copy of the demo infobase, with a host process of its own installed as
// the current one. The previous process is remembered before the switch and put back in the
// destructor.
class DemoInfoBaseTest : public ::testing::Test {
protected:
    DemoInfoBaseTest() : previous_(core::current_process()) {
        process.registerPlatformServices();
        core::set_current_process(&process);
    }
    ~DemoInfoBaseTest() override { core::set_current_process(previous_); }

    // Opens a seance on the shared connection and returns its id. The locale under test is the
    // second of the pair; the first stays "en". The seance remains the connection's current one
    // after result is released, which the locale test depends on.
    Guid openSeance(const WString& locale) {
        ComPtr<core::IUnknown> result;
        connection->openSeance(result, {0, u"WebClient", u"127.0.0.1", 1, 0}, {u"en", locale}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        return connection->currentSeanceId();
    }

    host::HostProcess process;
    core::RODE_Process* previous_;
    TemporaryDirectory directory;
    // Declared after directory, so the infobase is copied and opened once the directory exists and
    // let go before it is removed. As a member initialiser it also runs before the constructor
    // body registers the platform services. Because this is a copy, a test may change the
    // configuration version without touching the samples.
    ComPtr<FileInfoBaseConnection> connection =
        FileInfoBaseConnection::create(FileInfoBase::open(demoinfobase::copyTo(directory.path())));
};

TEST_F(DemoInfoBaseTest, TheLocaleIsTheOneTheSeanceWasOpenedWith) {
    EXPECT_EQ(connection->getLocaleInfo().localeCode, u"") << "no seance";
    EXPECT_EQ(connection->getLocaleInfo().firstDayOfWeek, 0);
    // Days are numbered from Monday as 1, so the American week that starts on Sunday gives 7 and
    // the Swiss and Russian weeks give 1. An empty locale has no first day and yields 0, as having
    // no seance does.
    struct Case {
        const char16_t* locale;
        std::int32_t firstDay;
    } cases[] = {{u"en_US", 7}, {u"de_CH", 1}, {u"ru", 1}, {u"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.locale).toUtf8());
        // Each pass opens another seance on the same connection, and the information must follow
        // the newest one.
        openSeance(c.locale);
        const core::QelLocaleInfo info = connection->getLocaleInfo();
        EXPECT_EQ(info.localeCode, c.locale);
        EXPECT_EQ(info.firstDayOfWeek, c.firstDay);
    }
}

TEST_F(DemoInfoBaseTest, TheMetadataDescribesTheDemoConfiguration) {
    const ComPtr<host::IMetadataService> metadata = connection->getMetadataService();
    ASSERT_TRUE(metadata);
    const host::StampValue value = metadata->getValue();
    // The stamp's bytes are the digest of the configuration's types, read here from the same
    // infobase, so the test holds when the demo configuration changes. The word beside them is the
    // configuration version code.
    EXPECT_EQ(value.bytes, connection->infoBase()->applicationConfiguration()->typesDigest);
    EXPECT_EQ(value.word, 217u);

    const ComPtr<host::ICompatibilityHolder> description =
        metadata->getConfigurationDescription(connection->getConfigurationObject().get());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->getCompatibility(), 3u);
    EXPECT_EQ(description->getMode(), 2);
    EXPECT_EQ(description->getValueA(), 0);
    EXPECT_EQ(description->getValueB(), 0);
    EXPECT_FALSE(description->getPart());
    // getTitle() hands out a general interface, and the localized text has to be queried from it.
    // The query gives null if the object does not support it, hence the assertion.
    const auto title = core::query<host::ILocalText>(description->getTitle().get());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->getLocalText().get(u"EN"), u"Demo configuration");
    EXPECT_EQ(title->getLocalText().get(u"ru"), u"") << "the description has no Russian title";
}

TEST_F(DemoInfoBaseTest, TheConfigurationManagerStampsTheInfoBaseWithItsIdAndVersion) {
    const ComPtr<host::IConfigurationManager> manager =
        backend::createConfigurationManager(connection->infoBase(), connection->getInfoBaseId());
    EXPECT_EQ(manager->getVersion().code, 217u);
    EXPECT_FALSE(manager->getFlagA());
    EXPECT_FALSE(manager->getFlagB());
    const auto stamps = core::query<host::IVersionStampSource>(manager.get());
    ASSERT_TRUE(stamps);
    const host::VersionStamp stamp = stamps->getVersionStamp(u"");
    // The first 16 bytes of a stamp are the infobase id and the next 4 are the version code.
    EXPECT_EQ(std::memcmp(stamp.data(), connection->getInfoBaseId().bytes.data(), 16), 0);
    std::uint32_t version = 0;
    // Copying the bytes avoids reading an integer through a pointer that may be misaligned, and
    // takes them in the machine's own byte order.
    std::memcpy(&version, stamp.data() + 16, 4);
    EXPECT_EQ(version, 217u);
    EXPECT_EQ(stamps->getVersionStamp(u"zorv://catalog/Products"), stamp) << "one stamp for the whole infobase";

    // The stamp source was obtained before this change and must still report 218 afterwards, so
    // the version is read at each call and not remembered when the manager is created.
    connection->infoBase()->setConfigurationVersionCode(218);
    std::memcpy(&version, stamps->getVersionStamp(u"").data() + 16, 4);
    EXPECT_EQ(version, 218u) << "a new configuration version gives a new stamp";
}

// --- the root serializer ------------------------------------------------------

struct Element {
    // A small tree of the parsed XML. It keeps names, namespaces, text and nesting but no
    // attributes, which these tests do not look at.
    WString name, uri, text;
    std::vector<Element> children;
    // Returns the first child of that name. A missing one is recorded as a failure and answered
    // with an empty element, so a chain such as child(a).child(b).text goes on without a crash and
    // the test can report more than one problem.
    const Element& child(std::u16string_view childName) const {
        // Static because the function returns a reference, which must stay valid after the call.
        static const Element none;
        for (const Element& c : children)
            if (c.name == childName) return c;
        ADD_FAILURE() << "no element " << WString(childName).toUtf8();
        return none;
    }
    bool has(std::u16string_view childName) const {
        for (const Element& c : children)
            if (c.name == childName) return true;
        return false;
    }
};

class RootSerializerTest : public DemoInfoBaseTest {
protected:
    // The ApplicationInfo document the root serializer writes of the record.
    Element written(const host::ApplicationInfoRecord& record, const host::LocaleFormats* formats) {
        // Writes the record the way a call result is written, with the document opened, filled and
        // ended by the same serializers, and then reads the bytes back into a tree. Passing null
        // formats stands for a client that is not a web client.
        auto* targets = process.queryService<host::ICallTargetService>();
        const auto serializers = core::query<host::ICallSerializers>(targets->getCallSerializers(connection.get()).get());
        const ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();
        const ComPtr<xml2::IXmlWriter> writer = host::createXmlBodyWriter(core::query<core::IOutputStream>(body.get()));
        serializers->beginDocument(writer.get(), {u"/8.2/managed-application/core", u"ApplicationInfo", {}});
        serializers->getRootSerializer()->writeApplicationInfoRecord(nullptr, writer.get(), nullptr, record, formats);
        serializers->endDocument(writer.get());
        // The writer is closed before anything is read, so that no output is still waiting in it.
        writer->close();
        // Writing left the stream's position at its end; without the seek the reader would find
        // nothing.
        body->seek(0);
        const ComPtr<xml2::IXmlReader> reader = host::createXmlBodyReader(body, 1 << 20);
        Element document;
        // A stack of the elements still open, with the document at the bottom. The pointers lead
        // into the children vectors and stay valid because a vector grows only when its owner is
        // on top of the stack, at which point none of its children are open.
        std::vector<Element*> open{&document};
        while (reader->read()) {
            if (reader->nodeType() == xml2::XmlNodeType::Element) {
                open.back()->children.push_back({reader->localName(), reader->namespaceUri(), {}, {}});
                // An empty element such as <a/> brings no end event. Pushing it would leave the
                // stack one level too deep, and everything after it would land inside it.
                if (!reader->isEmptyElement()) open.push_back(&open.back()->children.back());
            } else if (reader->nodeType() == xml2::XmlNodeType::EndElement) {
                open.pop_back();
            } else if (reader->nodeType() == xml2::XmlNodeType::Text) {
                // Text is appended because the reader may deliver one element's text in several
                // pieces.
                open.back()->text += reader->value();
            }
        }
        // The root is returned as a copy, since document ends with this function. at() throws if
        // nothing was written, where an index would be undefined.
        return document.children.at(0);
    }
};

TEST_F(RootSerializerTest, EveryFieldOfTheRecordIsAnElementInItsOrder) {
    host::ApplicationInfoRecord record;
    record.infoBaseId = core::guid("11111111-2222-3333-4444-555555555555");
    // The ampersand must be escaped on writing and come back as a plain character on reading.
    record.infoBaseName = u"demo & co";
    record.localeInfo = {u"de_CH", 1};
    record.languageSelector = process.createObject<host::ILanguageSelector>(host::ILanguageSelector::clsid);
    core::query<host::ILanguageSelectorSetting>(record.languageSelector.get())->setLanguageSetting(u"ru");
    // Bytes below 0x10 show that the hex text keeps its leading zeros: sixteen times "0f" makes 32
    // digits.
    record.infoBaseVersionStamp.bytes.fill(0x0F);
    // Above 2147483647, so a serializer that treated the number as signed would print a negative
    // value.
    record.infoBaseVersionStamp.word = 4000000000u;
    record.mcDigest = u"00ff";
    record.seanceNumber = 42;
    record.appFlagB = true;
    // Written in decimal: 0x26 is 2 * 16 + 6 = 38.
    record.allowedClientKinds = 0x26;
    record.compatibilityVersion = -1;
    record.msieTextOfKind2 = u"IE 11";
    record.credAns = u"cred";
    const Element info = written(record, nullptr);

    EXPECT_EQ(info.name, u"ApplicationInfo");
    // The sequence is part of the format, so a new field must be added here at the position where
    // the serializer writes it.
    const char16_t* const order[] = {
        u"infoBaseId", u"infoBaseName", u"userId", u"locale", u"language", u"infoBaseVersionStamp", u"metadataValue",
        u"mcDigest", u"contextCode2", u"seanceId", u"seanceNumber", u"appFlagA", u"serviceFlagC1", u"appFlagB",
        u"configurationMode", u"contextCode1", u"noNamedEntries", u"unsetFlag1", u"unsetFlag2", u"applicationTitle",
        u"hasConfigurationPart", u"configurationVersionCode", u"compatibilityVersion", u"configurationValueA",
        u"allowedClientKinds", u"configurationValueB", u"serviceFlagC2", u"contextFlag", u"displayValue1",
        u"displayValue2", u"platformVersion", u"chromeTextOfKind1", u"firefoxTextOfKind1", u"msieTextOfKind1",
        u"safariTextOfKind1", u"chromeTextOfKind0", u"firefoxTextOfKind0", u"msieTextOfKind0", u"safariTextOfKind0",
        u"chromeTextOfKind2", u"firefoxTextOfKind2", u"msieTextOfKind2", u"safariTextOfKind2", u"chromeTextOfKind3",
        u"firefoxTextOfKind3", u"msieTextOfKind3", u"safariTextOfKind3", u"beginningOfCentury", u"authMessage",
        u"fileMode", u"credAns",
    };
    // The sizes are asserted first because the loop indexes both lists with one counter. An extra
    // element, such as the locale formats, also fails here.
    ASSERT_EQ(info.children.size(), std::size(order)) << "no locale formats without a web client";
    for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(info.children[i].name, order[i]);
        EXPECT_EQ(info.children[i].uri, u"http://zorv.local/8.2/managed-application/core");
    }
    // Some of these, such as userId, configurationMode and fileMode, are not set above. They show
    // that an untouched field is still written, and with which value.
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"infoBaseId", u"11111111-2222-3333-4444-555555555555"},
        {u"infoBaseName", u"demo & co"},
        {u"userId", u"00000000-0000-0000-0000-000000000000"},
        {u"language", u"ru"},
        {u"mcDigest", u"00ff"},
        {u"seanceNumber", u"42"},
        {u"appFlagB", u"true"},
        {u"appFlagA", u"false"},
        {u"configurationMode", u"2"},
        {u"noNamedEntries", u"true"},
        {u"allowedClientKinds", u"38"},
        {u"compatibilityVersion", u"-1"},
        {u"msieTextOfKind2", u"IE 11"},
        {u"fileMode", u"true"},
        {u"credAns", u"cred"},
    };
    for (const auto& [name, text] : values) EXPECT_EQ(info.child(name).text, text) << WString(name).toUtf8();
    EXPECT_EQ(info.child(u"locale").child(u"localeCode").text, u"de_CH");
    EXPECT_EQ(info.child(u"locale").child(u"firstDayOfWeek").text, u"1");
    EXPECT_EQ(info.child(u"infoBaseVersionStamp").child(u"bytes").text, u"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f");
    EXPECT_EQ(info.child(u"infoBaseVersionStamp").child(u"number").text, u"4000000000");

    // Without a selector the element is still present but empty, so the number and order of
    // elements do not depend on it.
    record.languageSelector = nullptr;
    EXPECT_EQ(written(record, nullptr).child(u"language").text, u"") << "a record without a selector";
}

TEST_F(RootSerializerTest, TheLocaleFormatsOfAWebClientFollowTheRecord) {
    host::LocaleFormats formats;
    formats.boolFormat = {u"Nein", u"Ja"};
    formats.numericFormat = {core::Locale(u"de_CH"), u".", u"'", 3};
    formats.dateFormat = {u"dd.MM.yyyy", u"HH:mm:ss"};
    formats.weekInfo = {1, 4};
    formats.localeCode = u"de_CH";
    formats.localeDisplayName = u"English";
    formats.formatLocaleDisplayName = u"German (CH)";
    formats.formatLocaleName = formats.formatLocaleName2 = u"de_CH";
    formats.resourceLocaleName = u"de_CH";
    // An otherwise empty record is enough, because the formats are passed beside it and not within
    // it.
    const Element info = written({}, &formats);
    // The formats come after all of the record's own elements. The assertion protects the checks
    // below, which would otherwise look inside some other element.
    ASSERT_EQ(info.children.back().name, u"localeFormats");
    const Element& web = info.children.back();
    EXPECT_EQ(web.child(u"boolFormat").child(u"falseText").text, u"Nein");
    EXPECT_EQ(web.child(u"boolFormat").child(u"trueText").text, u"Ja");
    EXPECT_EQ(web.child(u"numericFormat").child(u"locale").text, u"de_CH");
    EXPECT_EQ(web.child(u"numericFormat").child(u"groupSeparator").text, u"'");
    EXPECT_EQ(web.child(u"dateFormat").child(u"timePattern").text, u"HH:mm:ss");
    EXPECT_EQ(web.child(u"weekInfo").child(u"minimalDaysInFirstWeek").text, u"4");
    EXPECT_EQ(web.child(u"formatLocaleDisplayName").text, u"German (CH)");
    EXPECT_EQ(web.child(u"formatLocaleName2").text, u"de_CH");
    EXPECT_EQ(web.child(u"resourceLocaleName").text, u"de_CH");
}

}  // namespace
}  // namespace backend_test
