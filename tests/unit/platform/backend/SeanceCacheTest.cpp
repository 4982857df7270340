// The infobase's memory of its seances and settings: a change or a close
// made through one connection is seen at once by the next read through
// another, a write undone leaves what was committed, and a read that
// overlaps a write is not kept.
#include <atomic>
#include <fstream>
#include <thread>

#include "BackendFixture.h"
#include "SeanceCache.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/InfoBase.h"

namespace backend_test {
namespace {

using backend::SeanceCache;

constexpr const char* kName = "zorv_request_sync_id";

// The number stored under kName; -1 when none is.
std::int64_t storedNumber(host::ISettingsStorage& storage) {
    const ComPtr<core::IValue> value = core::query<core::IValue>(storage.get(kName).get());
    return value ? value->getNumber().toInt64() : -1;
}

void storeNumber(host::ISettingsStorage& storage, std::int64_t number) {
    storage.put(kName, core::create_number_value(core::Numeric(number)).get());
}

class SeanceCacheTest : public InfoBaseTest {
protected:
    SeanceCacheTest() {
        seance = connection->createSeance(u"ThinClient");
        connection->attachSeance(seance, true, 0);
        other->attachSeance(seance, true, 0);
    }

    ComPtr<FileInfoBaseConnection> other = connect();
    Guid seance;
};

TEST_F(SeanceCacheTest, ASettingChangedThroughOneConnectionIsSeenAtOnceThroughAnother) {
    const ComPtr<host::ISettingsStorage> writer = connection->getSettingsStorage();
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    EXPECT_EQ(storedNumber(*reader), -1) << "nothing stored yet (and the absence is kept)";
    EXPECT_EQ(storedNumber(*reader), -1);
    storeNumber(*writer, 1);
    EXPECT_EQ(storedNumber(*reader), 1);
    EXPECT_EQ(storedNumber(*reader), 1);
    storeNumber(*writer, 2);
    EXPECT_EQ(storedNumber(*reader), 2);
    writer->put(kName, nullptr);
    EXPECT_EQ(storedNumber(*reader), -1) << "a removed value is gone at once";
}

TEST_F(SeanceCacheTest, AChangeMadeInATransactionOfAnotherThreadIsSeenOnceCommitted) {
    storeNumber(*connection->getSettingsStorage(), 1);
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    EXPECT_EQ(storedNumber(*reader), 1);
    std::thread([&] {
        const ComPtr<FileInfoBaseConnection> third = connect();
        third->attachSeance(seance, true, 0);
        third->runInTransaction([&] { third->getSettingsStorage()->putInTransaction(kName, core::create_number_value(core::Numeric(5)).get()); });
        third->attachSeance(core::kNullGuid, true, 0);
    }).join();
    EXPECT_EQ(storedNumber(*reader), 5);
}

TEST_F(SeanceCacheTest, AWriteUndoneLeavesTheCommittedValueAndItsOwnTransactionSeesItsWrite) {
    const ComPtr<host::ISettingsStorage> writer = connection->getSettingsStorage();
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    storeNumber(*writer, 1);
    EXPECT_EQ(storedNumber(*reader), 1);
    EXPECT_THROW(connection->runInTransaction([&] {
        storeNumber(*writer, 2);
        EXPECT_EQ(storedNumber(*writer), 2) << "the transaction reads its own write";
        throw std::runtime_error("undo");
    }),
                 std::runtime_error);
    EXPECT_EQ(storedNumber(*reader), 1);
    EXPECT_EQ(storedNumber(*writer), 1);
}

TEST_F(SeanceCacheTest, ASeanceClosedThroughOneConnectionIsRefusedAtOnceByAnother) {
    other->attachSeance(core::kNullGuid, true, 0);
    other->attachSeance(seance, true, 0);  // read, and kept open
    connection->closeSeance();
    other->attachSeance(core::kNullGuid, true, 0);
    EXPECT_EQ(codeRaised<backend::SeanceContextException>([&] { other->attachSeance(seance, true, 0); }), 2);
}

TEST_F(SeanceCacheTest, ASeanceClosedByTheInfoBaseIsRefusedAtOnce) {
    host::ContextInfoRecord record;
    EXPECT_TRUE(other->getContextInfo(record));
    other->attachSeance(core::kNullGuid, true, 0);
    ASSERT_TRUE(connection->infoBase()->closeSeance(seance));
    EXPECT_EQ(codeRaised<backend::SeanceContextException>([&] { other->attachSeance(seance, true, 0); }), 2);
}

TEST_F(SeanceCacheTest, ReadsOnOneThreadNeverGoBackWhileAnotherWrites) {
    constexpr std::int64_t kLast = 200;
    std::atomic<bool> done{false};
    std::thread writerThread([&] {
        const ComPtr<FileInfoBaseConnection> writer = connect();
        writer->attachSeance(seance, true, 0);
        const ComPtr<host::ISettingsStorage> storage = writer->getSettingsStorage();
        for (std::int64_t n = 0; n <= kLast; ++n) storeNumber(*storage, n);
        writer->attachSeance(core::kNullGuid, true, 0);
        done = true;
    });
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    std::int64_t seen = -1;
    bool backwards = false;
    while (!done) {
        const std::int64_t now = storedNumber(*reader);
        backwards = backwards || now < seen;
        seen = now;
    }
    writerThread.join();
    EXPECT_FALSE(backwards);
    EXPECT_EQ(storedNumber(*reader), kLast) << "the last write is seen once its call returned";
}

TEST(SeanceCacheUnitTest, AReadThatOverlapsAWriteIsNotKept) {
    SeanceCache cache;
    const Guid seance = core::create_UUID();
    const SeanceCache::Setting setting{"N", "1"};

    SeanceCache::Stamp stamp = cache.stamp();
    cache.writeBegins();
    cache.writeEnds();
    cache.keepSetting(seance, kName, setting, stamp);
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "a write began and ended after the read began";

    cache.writeBegins();
    stamp = cache.stamp();
    cache.keepSetting(seance, kName, setting, stamp);
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "a write was under way";
    cache.writeEnds();

    stamp = cache.stamp();
    cache.keepSetting(seance, kName, setting, stamp);
    cache.keepSeance(seance, std::make_shared<SeanceCache::Seance>(), stamp);
    EXPECT_TRUE(cache.storedValue(seance, kName));
    EXPECT_TRUE(cache.seance(seance));
    cache.writeBegins();
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "a write drops what was kept";
    EXPECT_FALSE(cache.seance(seance));
    cache.writeEnds();
}

class SeanceCacheUserTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    const bool described = [this] {
        std::ofstream(directory.path() / FileInfoBase::kConfigurationFileName)
            << R"({"name": "Test", "versionCode": 217, "users": [{"name": "Empty", "fullName": "No password"}]})";
        return true;
    }();
    ComPtr<FileInfoBaseConnection> connect() { return FileInfoBaseConnection::create(FileInfoBase::open(directory.string())); }
};

TEST_F(SeanceCacheUserTest, AUserAuthenticatedThroughOneConnectionIsSeenAtOnceByAnother) {
    const ComPtr<FileInfoBaseConnection> login = connect();
    const ComPtr<FileInfoBaseConnection> other = connect();
    ComPtr<core::IUnknown> result;
    const host::SeanceRequest request{0, u"WebClient", u"10.0.0.5", 42, 0};
    login->openSeance(result, request, {u"de", u"de_CH"}, {}, nullptr, 0, 0, core::kNullGuid);
    const Guid seance = login->currentSeanceId();
    other->attachSeance(seance, true, 0);
    host::ContextInfoRecord record;
    EXPECT_FALSE(other->getContextInfo(record)) << "no session before its login authenticates a user";
    core::WString message;
    login->authenticateUser(u"Empty", u"", message, false);
    ASSERT_TRUE(other->getContextInfo(record));
    EXPECT_EQ(record.text1, u"Empty");
    EXPECT_EQ(record.text2, u"No password");
}

}  // namespace
}  // namespace backend_test
