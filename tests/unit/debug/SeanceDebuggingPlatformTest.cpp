// What session debugging relies on in the platform: the file infobase's
// answers for debugging, the configuration-file lookup, the XML reader class
// and the application properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "HostProcess.h"
#include "RoadFixture.h"
#include "components/Xml.h"
#include "core/ConfigFiles.h"
#include "host/Services.h"

namespace {

using core::ComPtr;
using core::WString;
namespace fs = std::filesystem;

// Adds nothing to RoadFixture. The tests below use what it provides: a connection, the infobase
// object behind it, the infobase's directory and the host process.
class DebuggingContextTest : public zorvtest::RoadFixture {};

TEST_F(DebuggingContextTest, TheSeanceAnswersItsApplicationAndNumber) {
    // With no seance attached the name is empty and the number is 0, so 0 stands for "no seance".
    // That is why the number of an attached seance is checked against 0 further down.
    EXPECT_EQ(connection->getApplicationName(), u"") << "no seance";
    EXPECT_EQ(connection->getSeanceNumber(), 0u);
    const core::Guid web = connection->createSeance(u"WebClient");
    const core::Guid job = connection->createSeance(u"BackgroundJob");
    connection->attachSeance(web, true, 0);
    EXPECT_EQ(connection->getApplicationName(), u"WebClient");
    // Kept for comparison: the connection answers for the seance attached last, so attaching the
    // background job has to change both the name and the number.
    const std::uint32_t webNumber = connection->getSeanceNumber();
    connection->attachSeance(job, true, 0);
    EXPECT_EQ(connection->getApplicationName(), u"BackgroundJob");
    EXPECT_NE(connection->getSeanceNumber(), webNumber);
    EXPECT_NE(connection->getSeanceNumber(), 0u);
    EXPECT_EQ(connection->getDebugAttachmentHost(), nullptr);
}

TEST_F(DebuggingContextTest, TheInfoBaseKeepsItsIdentityAndDebuggingFlag) {
    const core::Guid id = connection->getInfoBaseId();
    EXPECT_FALSE(id.isNull());
    EXPECT_EQ(connection->getInfoBaseName(), WString::fromUtf8(directory.filename().string()));
    EXPECT_FALSE(connection->isDebuggingAllowed()) << "not allowed unless set";

    {
        // Opened on the same infobase object while the first connection is still in use. The flag
        // set through one connection must be visible through the other, which shows that it
        // belongs to the infobase and not to the connection.
        const auto other = backend::FileInfoBaseConnection::create(infoBase);
        EXPECT_EQ(other->getInfoBaseId(), id);
        connection->setDebuggingAllowed(true);
        EXPECT_TRUE(other->isDebuggingAllowed()) << "one flag for the infobase";
    }

    // Closed and opened again from its files, the infobase is the same one.
    connection.reset();
    infoBase.reset();
    // The fixture's handler and provider refer to the connection too. They are cleared so that
    // they no longer point at it when the infobase is opened anew.
    handler.connection = provider.connection = nullptr;
    // Both the infobase and the connection are new objects made from the directory alone, so the
    // id and the flag can only have come from what was written there.
    const auto reopened = backend::FileInfoBaseConnection::create(backend::FileInfoBase::open(directory.string()));
    EXPECT_EQ(reopened->getInfoBaseId(), id);
    EXPECT_TRUE(reopened->isDebuggingAllowed());
    reopened->setDebuggingAllowed(false);
    EXPECT_FALSE(reopened->isDebuggingAllowed());

    fs::path second = directory / "second";
    fs::create_directories(second);
    EXPECT_NE(backend::FileInfoBaseConnection::create(backend::FileInfoBase::open(second.string()))->getInfoBaseId(), id);
}

TEST_F(DebuggingContextTest, TheRuntimeEnvironmentRecordsTheConnectString) {
    auto* environment = processObject->queryService<host::IRuntimeEnvironment>();
    ASSERT_NE(environment, nullptr);
    const WString connectString = u"File=\"" + WString::fromUtf8(directory.string()) + u"\";Usr=\"admin\";";
    ComPtr<host::IInfoBaseContext> opened;
    environment->openConnection(opened, connectString, 0, u"WebClient", false, 0, {}, false, nullptr, 0, {}, false, 0,
                                nullptr, 0, 0);
    ASSERT_TRUE(opened);
    // The string comes back exactly as given, user part and final semicolon included.
    EXPECT_EQ(opened->getConnectString(), connectString);
    // The File part names the fixture's directory, so a separately opened context must report the
    // same infobase id.
    EXPECT_EQ(opened->getInfoBaseId(), connection->getInfoBaseId());
    EXPECT_EQ(connection->getConnectString(), u"") << "made without a connect string";
}

TEST_F(DebuggingContextTest, ApplicationPropertiesAreSharedByTheProcess) {
    auto* properties = processObject->queryService<core::IApplicationProperties>();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->getProperty(u"App/X"), nullptr);
    // An empty name and a null value are refused with false, not with an exception, and neither
    // call leaves a property behind that the next steps depend on.
    EXPECT_FALSE(properties->setProperty(u"", core::create_text_value(u"v").get()));
    EXPECT_FALSE(properties->setProperty(u"App/X", nullptr));
    ASSERT_TRUE(properties->setProperty(u"App/X", core::create_text_value(u"one").get()));
    ASSERT_TRUE(properties->setProperty(u"App/X", core::create_text_value(u"two").get()));
    // Read through core::queryService and not through the process object: the value is found there
    // too, and the second one has replaced the first.
    EXPECT_EQ(core::queryService<core::IApplicationProperties>()->getProperty(u"App/X")->getTextValue(), u"two");
}

class ConfigFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The UUID gives each test a directory of its own, so files left by another test or a
        // parallel run cannot appear among the results.
        directory = fs::path(core::temp_directory()) / ("zorv-conf-" + core::to_string(core::create_UUID()).toUtf8());
        fs::create_directories(directory);
        setenv("ZORV_CONFIG_DIR", directory.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZORV_CONFIG_DIR");
        std::error_code ignored;
        // The overload with an error code is used so that a failed removal does not throw out of
        // TearDown.
        fs::remove_all(directory, ignored);
    }
    fs::path directory;
};

TEST_F(ConfigFilesTest, CandidatesComeFromTheConfiguredDirectoryThenBesideTheLibrary) {
    // With flags 0 the candidates are listed whether or not the files exist, hence two of them
    // from a directory that is still empty.
    const std::vector<core::URL> all = core::get_config_file_URL("debugcfg.xml", nullptr, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].toString(), WString::fromUtf8((directory / "debugcfg.xml").string()));
    EXPECT_EQ(fs::path(all[1].toString().toUtf8()).parent_path().filename(), "conf");
    EXPECT_TRUE(core::get_config_file_URL("debugcfg.xml", nullptr, core::kConfigFilesExisting).empty());

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the lookup.
    std::ofstream(directory / "debugcfg.xml") << "<x/>";
    fs::create_directories(directory / "debugcfg2.xml");  // a directory is not a configuration file
    const std::vector<core::URL> existing = core::get_config_file_URL("debugcfg.xml", nullptr, core::kConfigFilesExisting);
    ASSERT_EQ(existing.size(), 1u);
    EXPECT_EQ(existing[0], all[0]);
    EXPECT_TRUE(core::get_config_file_URL("debugcfg2.xml", nullptr, core::kConfigFilesExisting).empty());

    // A name that is empty, is a dot name or contains a directory part gives no candidates even
    // with flags 0, where existence plays no part.
    for (const char* name : {"", ".", "..", "../debugcfg.xml", "conf/debugcfg.xml", "/etc/passwd"})
        EXPECT_TRUE(core::get_config_file_URL(name, nullptr, 0).empty()) << name;
}

TEST(XmlReaderClassTest, ReadsAnOpenedStreamOnce) {
    host::HostProcess process;
    zorvtest::ScopedProcess scope(&process);
    process.registerPlatformServices();
    auto reader = process.createObject<core::IXmlStreamReader>(core::IXmlStreamReader::clsid);
    ASSERT_TRUE(reader);
    // One object seen through two interfaces: it is opened through IXmlStreamReader and read
    // through xml2::IXmlReader.
    auto xml = reader.as<xml2::IXmlReader>();
    ASSERT_TRUE(xml);
    EXPECT_THROW(xml->read(), core::IllegalStateException) << "not opened";

    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), "<a xmlns=\"urn:n\" k=\"v\"/>");
    // Writing moved the position to the end, so the stream is rewound for the reader to start at
    // the first character.
    stream->seek(0);
    core::XmlReaderSettings other;
    other.version = u"1.1";
    // The refused version must leave the reader unopened, because the next open on the same stream
    // has to succeed.
    EXPECT_THROW(reader->open(stream.get(), other), core::IllegalArgumentException);
    reader->open(stream.get(), core::XmlReaderSettings{});
    // A second open is refused even with equal settings, and the first stays in force: the reading
    // below goes on from it.
    EXPECT_THROW(reader->open(stream.get(), core::XmlReaderSettings{}), core::IllegalArgumentException);
    ASSERT_TRUE(xml->read());
    EXPECT_EQ(xml->nodeType(), xml2::XmlNodeType::Element);
    EXPECT_EQ(xml->namespaceUri(), u"urn:n");
    WString value;
    // A default namespace does not apply to attributes without a prefix, so k is looked up with an
    // empty second argument although its element is in urn:n.
    EXPECT_TRUE(xml->getAttribute(u"k", {}, value));
    EXPECT_EQ(value, u"v");
    // The element closes itself and produces one node, with no separate end node, so the second
    // read already reports the end.
    EXPECT_FALSE(xml->read());

    // The first reader is still held here, so the new object cannot happen to reuse its address
    // and the comparison of pointers is meaningful.
    EXPECT_NE(process.createObject<core::IXmlStreamReader>(core::IXmlStreamReader::clsid), reader)
        << "a reader of its own for each creation";
}

TEST(ComputerNameTest, IsTheHostName) { EXPECT_FALSE(core::get_computer_name().empty()); }

}  // namespace
