// What the host process offers an infobase opened in-process: the
// temporary-file host service, the runtime environment's current connection
// of each process, and the services and connection objects that only record
// their calls.
#include <gtest/gtest.h>

#include <filesystem>

#include "BackendFixture.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "core/Process.h"
#include "host/Application.h"
#include "host/Desktop.h"
#include "host/LocalInfoBase.h"
#include "host/Services.h"

namespace {

using backend_test::InfoBaseTest;
using core::ComPtr;
using core::WString;
using Calls = std::vector<std::string>;

// Adds a host process to the infobase fixture, which supplies the directory and the connections.
// Registration comes first because the log is itself a queried service, and the log is then
// cleared so that a test sees just the calls it makes. The member current takes the address of
// host and so has to be declared after it.
class HostLocalInfoBaseTest : public InfoBaseTest {
protected:
    HostLocalInfoBaseTest() {
        host.registerPlatformServices();
        log().clearRecordedCalls();
    }

    host::IPlatformCallReports& log() { return *host.queryService<host::IPlatformCallReports>(); }
    template <class I>
    I& service() {
        // The check is non-fatal because the fatal assertions of GoogleTest work only in functions
        // that return void.
        I* s = host.queryService<I>();
        EXPECT_NE(s, nullptr);
        return *s;
    }

    host::HostProcess host;
    zorvtest::ScopedProcess current{&host};
    core::RODE_Module module{nullptr, "test", "1", nullptr, nullptr};
};

TEST_F(HostLocalInfoBaseTest, TheTempFileHostGetsThePlatformsTemporaryFiles) {
    // The temporary directory is a setting that outlives this test's objects, so the old value is
    // kept here and put back at the end; otherwise later tests would write into a directory that
    // belongs to this fixture.
    const std::string before = core::temp_directory();
    const std::string files = (directory.path() / "files").string();
    std::filesystem::create_directories(files);
    // The new temporary-file host is held by a temporary pointer that is gone after this
    // statement, yet the checks below still depend on its directory.
    service<host::ITempFileHostService>().setTempFileHost(core::create_temp_file_host(WString::fromUtf8(files)).get());
    EXPECT_EQ(core::temp_directory(), files);
    // Creating a real file shows that the setting is used and not merely reported. The stream
    // lives until the end of the statement, long enough to read its path.
    EXPECT_EQ(std::filesystem::path(core::file_stream_path(core::create_temp_file().get())).parent_path(), files);
    core::set_temp_directory(before);
}

// The current connection is kept per process. Once the second process is initialized the
// environment answers for that one, so the first connection is hidden rather than replaced.
TEST_F(HostLocalInfoBaseTest, TheCurrentConnectionIsThatOfTheCallersProcess) {
    auto& environment = service<host::IRuntimeEnvironment>();
    environment.setCurrentConnection(connection.get());
    EXPECT_EQ(environment.getCurrentInfoBaseContext().get(), connection.get());

    core::Process process(6, &module);
    process.initialize();
    EXPECT_FALSE(environment.getCurrentInfoBaseContext()) << "a new process has no current connection yet";
    // Opened while the second process is running, so that each process has a distinct connection
    // and a mix-up would show in the pointers.
    const auto other = connect();
    environment.setCurrentConnection(other.get());
    EXPECT_EQ(environment.getCurrentInfoBaseContext().get(), other.get());
    // Shutdown drops the second process's connection, but the first one is not visible again until
    // term has run. The order of the two calls therefore matters to the checks around them.
    process.shutdown();
    EXPECT_FALSE(environment.getCurrentInfoBaseContext()) << "it goes with the process";
    process.term();

    EXPECT_EQ(environment.getCurrentInfoBaseContext().get(), connection.get());
    // Setting null clears the current connection of the caller's process.
    environment.setCurrentConnection(nullptr);
    EXPECT_FALSE(environment.getCurrentInfoBaseContext());
}

// Each call leaves one line in a shared log, and the whole log is compared at the end, so a
// missing, extra or reordered call fails the test. Object releases are logged too, which makes the
// scopes below part of what is tested.
TEST_F(HostLocalInfoBaseTest, ServicesAndConnectionObjectsRecordTheirCallsInOrder) {
    service<host::IProcessStartService>().processStarted();
    service<host::IConnectionStateService>().connectionOpened();
    {
        // The block ends the life of this object before the next step, and the expected log has
        // "connectionEntries released" directly after the two entry calls.
        const auto entries = host.createObject<host::IConnectionObject>(host::kConnectionEntriesClsid);
        ASSERT_TRUE(entries);
        entries->setConnection(connection.get());
        service<host::ISdcDataService>().setEntry(host::ISdcDataService::kFirstEntry,
                                                  entries.as<host::IConnectionEntryFirst>().get());
        // A null entry is logged as cleared, whereas the interface passed above is logged as set.
        service<host::ISdcDataService>().setEntry(host::ISdcDataService::kSecondEntry, nullptr);
    }
    for (const auto& [clsid, registryId] : {std::pair{host::kFirstConnectionObjectClsid, host::kFirstConnectionObjectRegistryId},
                                            std::pair{host::kSecondConnectionObjectClsid, host::kSecondConnectionObjectRegistryId}}) {
        // The object lives for one pass of the loop, so the first is released before the second is
        // registered. A registry that kept a reference would delay that line.
        const auto object = host.createObject<host::IConnectionObject>(clsid);
        ASSERT_TRUE(object);
        // A lookup by id does not give the registry's own type, so the result is queried for the
        // interface before use.
        core::query<host::IConnectionObjectRegistry>(host.queryService(registryId))->registerObject(object.get());
    }
    // The returned object is not kept, so its release is logged straight after its making.
    service<host::IPerConnectionService>().createConnectionObject(nullptr, nullptr, 1);
    service<host::ICurrentConnectionService>().setCurrentConnection(connection.get());
    service<host::ITypeInformationService>().setThreadEntry(2, nullptr);
    service<host::IConnectionStateService>().clearThreadState(nullptr);
    service<host::IRuntimeEnvironment>().setVuzOzevivAzuzuzivoApplication();
    EXPECT_EQ(log().recordedCalls(), (Calls{
                                         "processStarted",
                                         "connectionOpened",
                                         "connectionEntries connection set",
                                         "sdcData entry 0 set",
                                         "sdcData entry 1 cleared",
                                         "connectionEntries released",
                                         "firstConnectionObjectRegistry object registered",
                                         "firstConnectionObject released",
                                         "secondConnectionObjectRegistry object registered",
                                         "secondConnectionObject released",
                                         "perConnectionObject made 1",
                                         "perConnectionObject released",
                                         "currentConnection set",
                                         "typeInformation threadEntry 2 cleared",
                                         "connectionState cleared",
                                         "runtimeEnvironment vuzOzevivAzuzuzivoApplication",
                                     }));
}

}  // namespace
