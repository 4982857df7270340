// Opening file infobases through the runtime environment: the connect
// string, the errors, the database made on first open, the attached seance.
#include <fstream>

#include "HostProcess.h"
#include "backend_fixture.h"
#include "host/Services.h"

namespace backend_test {
namespace {

namespace fs = std::filesystem;
using core::WString;

// Opens connections the way a host does, through the environment service of a process with the
// platform services registered, each test on its own temporary directory.
class OpenConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        process.registerPlatformServices();
        environment = process.queryService<host::IRuntimeEnvironment>();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use
        // environment without checking it.
        ASSERT_NE(environment, nullptr);
    }

    // A null seanceId asks for no seance. The connection comes back through the first argument,
    // while a refusal arrives as an exception and passes through to the test.
    ComPtr<host::IInfoBaseContext> open(const WString& connectString, const Guid* seanceId = nullptr) {
        ComPtr<host::IInfoBaseContext> connection;
        const host::RuntimeConnectionRecord record;
        const host::SeanceDebugSettings debug;
        environment->openConnection(connection, connectString, 0, u"ThinClient", false, 0, record, false, nullptr, 0,
                                    debug, false, 0, seanceId, 0, 0);
        return connection;
    }
    static WString fileConnectString(const fs::path& directory) {
        // The password is there so that the refusal test can check that it stays out of the error
        // description.
        return u"File=\"" + WString::fromUtf8(directory.string()) + u"\";Usr=\"admin\";Pwd=\"s3cret\";";
    }

    host::HostProcess process;
    host::IRuntimeEnvironment* environment = nullptr;
    TemporaryDirectory directory;
};

TEST_F(OpenConnectionTest, TheDatabaseIsCreatedOnFirstOpen) {
    const fs::path database = directory.path() / FileInfoBase::kDatabaseFileName;
    ASSERT_FALSE(fs::exists(database));
    const ComPtr<host::IInfoBaseContext> connection = open(fileConnectString(directory.path()));
    ASSERT_TRUE(connection);
    EXPECT_TRUE(fs::is_regular_file(database));
    EXPECT_TRUE(connection->currentSeanceId().isNull());
    // Nothing has set a configuration version in the new database, so it must answer with the
    // default one.
    EXPECT_EQ(connection->getConfigurationManager()->getVersion().code, FileInfoBase::kDefaultConfigurationVersionCode);
}

TEST_F(OpenConnectionTest, ARelativeDirectoryAndOtherSpellingsOpenTheSameInfoBase) {
    const std::shared_ptr<FileInfoBase> infoBase = FileInfoBase::open(directory.string());
    // The seance serves as a mark of this infobase: attaching it through the relative path below
    // works if that path leads to the same one.
    const Guid seance = FileInfoBaseConnection::create(infoBase)->createSeance(u"ThinClient");

    const fs::path relative = fs::relative(directory.path(), fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    const ComPtr<host::IInfoBaseContext> connection = open(fileConnectString(relative), &seance);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->currentSeanceId(), seance);

    // These compare shared pointers, so each spelling must yield the very same object while
    // infoBase keeps it alive, not a second one over the same files.
    EXPECT_EQ(FileInfoBase::open(directory.string() + "/./"), infoBase);
    EXPECT_EQ(FileInfoBase::open(relative.string()), infoBase);
    EXPECT_EQ(infoBase->directory(), fs::canonical(directory.path()).string());
}

TEST_F(OpenConnectionTest, ANullSeanceIdAttachesNothingAndAnUnknownOneIsRefused) {
    // A pointer to a null identifier is a different input from the null pointer that open passes
    // by default, yet both leave the connection without a seance.
    EXPECT_TRUE(open(fileConnectString(directory.path()), &core::kNullGuid)->currentSeanceId().isNull());
    // Freshly generated, so no seance of this infobase can have it.
    const Guid unknown = core::create_UUID();
    EXPECT_EQ(codeRaised<backend::SeanceContextException>([&] { open(fileConnectString(directory.path()), &unknown); }),
              2);
}

TEST_F(OpenConnectionTest, ConnectStringsWithoutAUsableDirectoryAreRefused) {
    const fs::path missing = directory.path() / "missing";
    const fs::path file = directory.path() / "plain-file";
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the cases run.
    std::ofstream(file) << "not a directory";
    struct Case {
        const char* name;
        WString connectString;
        WString mentioned;  // what the description must name
    };
    // Where the File value is absent, empty or blank, the description must name the parameter;
    // where it is given but unusable, it must name the path.
    const Case cases[] = {
        {"empty connect string", u"", u"File"},
        {"no File", u"Srvr=\"host\";Ref=\"base\";Pwd=\"s3cret\";", u"File"},
        {"empty File", u"File=\"\";Pwd=\"s3cret\";", u"File"},
        {"blank File", u"File=\"  \";Pwd=\"s3cret\";", u"File"},
        {"missing directory", fileConnectString(missing), WString::fromUtf8(missing.string())},
        {"a file, not a directory", fileConnectString(file), WString::fromUtf8(file.string())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WString description;
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { open(c.connectString); }, &description), 7);
        EXPECT_NE(description.find(c.mentioned), WString::npos) << description.toUtf8();
        EXPECT_EQ(description.find(u"s3cret"), WString::npos) << "the password never shows";
    }
    // First open creates the database file, but only inside a directory that already exists.
    EXPECT_FALSE(fs::exists(missing)) << "a missing directory is not created";
}

TEST_F(OpenConnectionTest, TheRuntimeRecordIsZeros) {
    std::array<std::uint8_t, 24> record;
    // Filled with a non-zero pattern first, so a byte the call left untouched would still be 0xAB
    // and fail the comparison.
    record.fill(0xAB);
    environment->fillRuntimeRecord(record);
    const std::array<std::uint8_t, 24> zeros{};
    EXPECT_EQ(record, zeros);
}

}  // namespace
}  // namespace backend_test
