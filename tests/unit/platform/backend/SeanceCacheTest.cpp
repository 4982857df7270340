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
    // An absent value and a stored -1 would look the same to the caller, so the tests store
    // numbers from 0 up.
    const ComPtr<core::IValue> value = core::query<core::IValue>(storage.get(kName).get());
    return value ? value->getNumber().toInt64() : -1;
}

void storeNumber(host::ISettingsStorage& storage, std::int64_t number) {
    storage.put(kName, core::create_number_value(core::Numeric(number)).get());
}

// Two connections of one thread share one seance, so a test can write through the first and look
// for the effect through the second.
class SeanceCacheTest : public InfoBaseTest {
protected:
    // The initializer of other runs before this body, so both connections exist when they are
    // attached.
    SeanceCacheTest() {
        seance = connection->createSeance(u"ThinClient");
        connection->attachSeance(seance, true, 0);
        other->attachSeance(seance, true, 0);
    }

    // The end of a request on this thread: what it wrote through the
    // connection is committed when it lets the seance go.
    void endRequest(FileInfoBaseConnection& through) {
        // Attaching the null id lets the seance go, which ends the request; attaching again lets
        // the test go on with the same connection and the storages it already took from it.
        through.attachSeance(core::kNullGuid, true, 0);
        through.attachSeance(seance, true, 0);
    }

    ComPtr<FileInfoBaseConnection> other = connect();
    Guid seance;
};

TEST_F(SeanceCacheTest, ASettingChangedThroughOneConnectionIsSeenThroughAnotherOnceItsRequestEnds) {
    const ComPtr<host::ISettingsStorage> writer = connection->getSettingsStorage();
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    // The first read finds nothing and the second may be answered from memory. The check after
    // endRequest would fail if that remembered absence outlived the write.
    EXPECT_EQ(storedNumber(*reader), -1) << "nothing stored yet (and the absence is kept)";
    EXPECT_EQ(storedNumber(*reader), -1);
    storeNumber(*writer, 1);
    EXPECT_EQ(storedNumber(*writer), 1) << "a request reads what it wrote";
    endRequest(*connection);
    EXPECT_EQ(storedNumber(*reader), 1);
    EXPECT_EQ(storedNumber(*reader), 1);
    storeNumber(*writer, 2);
    endRequest(*connection);
    EXPECT_EQ(storedNumber(*reader), 2);
    // Storing null removes the setting, and the writer sees that within the same request, before
    // the commit.
    writer->put(kName, nullptr);
    EXPECT_EQ(storedNumber(*writer), -1);
    endRequest(*connection);
    EXPECT_EQ(storedNumber(*reader), -1) << "a removed value is gone once its request ended";
}

TEST_F(SeanceCacheTest, AChangeMadeInATransactionOfAnotherThreadIsSeenOnceCommitted) {
    storeNumber(*connection->getSettingsStorage(), 1);
    endRequest(*connection);
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    // Makes the value 1 known to the reader's side first, so the 5 read at the end shows that a
    // remembered value was replaced.
    EXPECT_EQ(storedNumber(*reader), 1);
    std::thread([&] {
        const ComPtr<FileInfoBaseConnection> third = connect();
        third->attachSeance(seance, true, 0);
        third->runInTransaction([&] { third->getSettingsStorage()->putInTransaction(kName, core::create_number_value(core::Numeric(5)).get()); });
        // Lets the seance go on the thread that attached it, before the connection is released;
        // the join then makes sure that the commit lies before the last read.
        third->attachSeance(core::kNullGuid, true, 0);
    }).join();
    EXPECT_EQ(storedNumber(*reader), 5);
}

TEST_F(SeanceCacheTest, AWriteUndoneLeavesTheCommittedValueAndItsOwnTransactionSeesItsWrite) {
    const ComPtr<host::ISettingsStorage> writer = connection->getSettingsStorage();
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    storeNumber(*writer, 1);
    endRequest(*connection);
    EXPECT_EQ(storedNumber(*reader), 1);
    // The exception leaves the lambda, so the transaction is undone and runInTransaction passes it
    // on to the caller.
    EXPECT_THROW(connection->runInTransaction([&] {
        storeNumber(*writer, 2);
        EXPECT_EQ(storedNumber(*writer), 2) << "the transaction reads its own write";
        throw std::runtime_error("undo");
    }),
                 std::runtime_error);
    // The 2 read inside the transaction must not have been remembered: both connections have to
    // find the committed 1 again, the writer included.
    EXPECT_EQ(storedNumber(*reader), 1);
    EXPECT_EQ(storedNumber(*writer), 1);
}

TEST_F(SeanceCacheTest, ASeanceClosedThroughOneConnectionIsRefusedAtOnceByAnother) {
    other->attachSeance(core::kNullGuid, true, 0);
    other->attachSeance(seance, true, 0);  // read, and kept open
    connection->closeSeance();
    // The connection has to let the seance go first, so that the next attach asks for it anew; a
    // record remembered from the attach above must not answer that.
    other->attachSeance(core::kNullGuid, true, 0);
    EXPECT_EQ(codeRaised<backend::SeanceContextException>([&] { other->attachSeance(seance, true, 0); }), 2);
}

TEST_F(SeanceCacheTest, ASeanceClosedByTheInfoBaseIsRefusedAtOnce) {
    host::ContextInfoRecord record;
    // Reads the seance through this connection while it is still open, so there is something to
    // remember before it is closed.
    EXPECT_TRUE(other->getContextInfo(record));
    other->attachSeance(core::kNullGuid, true, 0);
    // The close goes through the infobase and not through the connection's own closeSeance, while
    // that connection still has the seance attached.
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
        // The loop writes 0 to 200 within one request, with no endRequest between. The reader may
        // miss values, but those it sees must not decrease.
        for (std::int64_t n = 0; n <= kLast; ++n) storeNumber(*storage, n);
        // The seance is let go before done is set, so the writes are committed by the time the
        // reading loop ends.
        writer->attachSeance(core::kNullGuid, true, 0);
        done = true;
    });
    const ComPtr<host::ISettingsStorage> reader = other->getSettingsStorage();
    // Starts at -1, which is also what storedNumber gives while nothing is stored, so reads before
    // the first commit do not count as going back.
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

// Two connections write one name at once: what a read finds afterwards is
// what the database holds, whichever write was committed last.
TEST_F(SeanceCacheTest, RacingWritesLeaveTheCommittedValueKept) {
    constexpr int kWrites = 300;
    auto write = [&](int parity) {
        const ComPtr<FileInfoBaseConnection> writer = connect();
        writer->attachSeance(seance, true, 0);
        const ComPtr<host::ISettingsStorage> storage = writer->getSettingsStorage();
        // One thread writes 0, 2 up to 298 and the other 1, 3 up to 299. No number is written
        // twice, so the value left at the end tells which write it came from.
        for (int n = parity; n < kWrites; n += 2) {
            storeNumber(*storage, n);
            storedNumber(*storage);  // a read that may keep what it finds
        }
        writer->attachSeance(core::kNullGuid, true, 0);
    };
    std::thread even(write, 0), odd(write, 1);
    even.join();
    odd.join();
    // Asks the database directly, past the memory under test, to learn which write was committed
    // last. The name is bound as a blob, and a number's data reads as its decimal text, so it can
    // be compared with std::to_string.
    auto select = connection->database().prepare("SELECT data FROM settings WHERE seance = ? AND name = ?");
    select.bindGuid(1, seance).bindBlob(2, kName);
    ASSERT_TRUE(select.step());
    const std::string committed = select.columnText(0);
    // Both connections are asked, since neither made the racing writes and either could be given a
    // stale value.
    EXPECT_EQ(std::to_string(storedNumber(*other->getSettingsStorage())), committed);
    EXPECT_EQ(std::to_string(storedNumber(*connection->getSettingsStorage())), committed);
}

TEST(SeanceCacheUnitTest, AReadThatOverlapsAWriteIsNotKept) {
    SeanceCache cache;
    const Guid seance = core::create_UUID();
    const SeanceCache::Setting setting{"N", "1"};

    // A reader takes a stamp before it reads and hands it over with what it found; the cache
    // refuses the value if a write came between. The null pointer below means a write of
    // everything, not of one seance.
    SeanceCache::Stamp stamp = cache.stamp(seance);
    cache.writeBegins(nullptr);
    cache.writeEnds(nullptr);
    // No write is under way any more at this point, so it is the old stamp that gives the read
    // away.
    cache.keepSetting(seance, kName, setting, stamp);
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "a write began and ended after the read began";

    cache.writeBegins(nullptr);
    // This stamp is taken after the write began and is not outdated; the value is refused because
    // the write has not ended, so the read may have found the old state.
    stamp = cache.stamp(seance);
    cache.keepSetting(seance, kName, setting, stamp);
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "a write was under way";
    cache.writeEnds(nullptr);

    // No write begins between the stamp and the two calls, so the setting and the seance's record
    // are both kept.
    stamp = cache.stamp(seance);
    cache.keepSetting(seance, kName, setting, stamp);
    cache.keepSeance(seance, std::make_shared<SeanceCache::Seance>(), stamp);
    EXPECT_TRUE(cache.storedValue(seance, kName));
    EXPECT_TRUE(cache.seance(seance));
    cache.writeBegins(nullptr);
    // The values are gone as soon as the write begins, without waiting for writeEnds.
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "a write drops what was kept";
    EXPECT_FALSE(cache.seance(seance));
    cache.writeEnds(nullptr);
}

// A write of one seance's settings leaves what is kept of other seances and
// of that seance's record, lets their reads be kept meanwhile, and refuses
// the seance's own reads that overlap it.
TEST(SeanceCacheUnitTest, AWriteOfOneSeancesSettingsRefusesOnlyItsOwnOverlappingReads) {
    SeanceCache cache;
    const Guid written = core::create_UUID();
    const Guid other = core::create_UUID();
    const SeanceCache::Setting setting{"N", "1"};
    // Keeps a record and a setting of one seance under a single stamp, the way a read with no
    // write near it would.
    const auto keepBoth = [&](const Guid& id) {
        const SeanceCache::Stamp stamp = cache.stamp(id);
        cache.keepSeance(id, std::make_shared<SeanceCache::Seance>(), stamp);
        cache.keepSetting(id, kName, setting, stamp);
    };
    keepBoth(written);
    keepBoth(other);

    // Taken before the write but used after it has ended, further down, like a slow read that the
    // whole write overtook.
    const SeanceCache::Stamp before = cache.stamp(written);
    cache.writeBegins(&written);
    // Naming a seance in writeBegins leaves its record in place, and this call drops the one
    // setting being written. The checks below find the record and the other seance's setting still
    // kept.
    cache.forgetSetting(written, kName);
    EXPECT_FALSE(cache.storedValue(written, kName));
    EXPECT_TRUE(cache.seance(written));
    EXPECT_TRUE(cache.storedValue(other, kName));
    // The stamp is new, but the seance's own write is still under way, so the read is refused; the
    // third seance does the same a few lines on and is accepted.
    cache.keepSetting(written, kName, setting, cache.stamp(written));
    EXPECT_FALSE(cache.storedValue(written, kName)) << "read while the seance's settings were written";
    const Guid third = core::create_UUID();
    cache.keepSetting(third, kName, setting, cache.stamp(third));
    EXPECT_TRUE(cache.storedValue(third, kName)) << "another seance's read is kept meanwhile";
    cache.writeEnds(&written);
    cache.keepSetting(written, kName, setting, before);
    EXPECT_FALSE(cache.storedValue(written, kName)) << "read before the write began, kept after it ended";
    // After the write has ended, a new stamp is enough for the seance's reads to be kept again.
    keepBoth(written);
    EXPECT_TRUE(cache.storedValue(written, kName));
}

// What a write committed is kept by the thread that wrote it, unless another
// write of the seance, or of everything, began after it ended.
TEST(SeanceCacheUnitTest, AWrittenValueIsKeptOnlyWhenNothingWroteSince) {
    SeanceCache cache;
    const Guid seance = core::create_UUID();
    // The type is "number" because this test reads the value back; the tests with "N" just ask
    // whether something is kept.
    const SeanceCache::Setting setting{"number", "7"};
    // The steps of one write in their order: announce it, drop the old value, end it. keepWritten
    // may follow and needs no stamp, since it goes by the calling thread's own last write.
    const auto write = [&] {
        cache.writeBegins(&seance);
        cache.forgetSetting(seance, kName);
        cache.writeEnds(&seance);
    };
    write();
    cache.keepWritten(seance, kName, setting);
    const std::optional<ComPtr<core::IUnknown>> kept = cache.storedValue(seance, kName);
    // Two separate conditions: that something is kept under the name, and that it is a value and
    // not a remembered absence.
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(core::query<core::IValue>(kept->get())->getNumber().toInt64(), 7);

    write();
    // Runs on another thread so that it is not the caller's own last write, and is joined so that
    // it has surely ended before keepWritten is called.
    std::thread([&] { write(); }).join();
    cache.keepWritten(seance, kName, setting);
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "another thread wrote after this one";

    write();
    cache.writeBegins(nullptr);
    cache.writeEnds(nullptr);
    cache.keepWritten(seance, kName, setting);
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "everything was written after this thread";

    write();
    // Nothing wrote since, so the size alone is the reason: 65536 characters are too many to be
    // kept.
    cache.keepWritten(seance, kName, SeanceCache::Setting{"N", std::string(64 * 1024, '1')});
    EXPECT_FALSE(cache.storedValue(seance, kName)) << "a large value is not kept";
}

// Everything dropped while a seance's settings are written: that write's
// end still finds its count, and the next reads are kept again.
TEST(SeanceCacheUnitTest, AWriteOfEverythingDuringASeancesWriteKeepsTheCountsRight) {
    SeanceCache cache;
    const Guid seance = core::create_UUID();
    const SeanceCache::Setting setting{"N", "1"};
    cache.writeBegins(&seance);
    // A write of everything begins and ends inside the seance's write. It drops what is kept, but
    // it must not forget that the seance's write is still open.
    cache.writeBegins(nullptr);
    cache.writeEnds(nullptr);
    // Refused even though the write of everything has ended; if that had reset the seance's count,
    // this read would be kept too early.
    cache.keepSetting(seance, kName, setting, cache.stamp(seance));
    EXPECT_FALSE(cache.storedValue(seance, kName));
    cache.writeEnds(&seance);
    // Once the seance's own write ends, no count is left over, and a read with a new stamp is
    // kept.
    cache.keepSetting(seance, kName, setting, cache.stamp(seance));
    EXPECT_TRUE(cache.storedValue(seance, kName));
}

class SeanceCacheUserTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    // An initializer that writes the configuration file, so that it exists before a test opens the
    // directory. It uses directory and therefore has to stay declared after it.
    const bool described = [this] {
        std::ofstream(directory.path() / FileInfoBase::kConfigurationFileName)
            << R"({"name": "Test", "versionCode": 217, "users": [{"name": "Empty", "fullName": "No password"}]})";
        return true;
    }();
    // Opens the directory anew on each call, so two connections meet in the files they share and
    // not in one FileInfoBase object handed to both.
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
    // This read comes before the login on purpose: what it finds, a seance without a user, must
    // not be remembered past authenticateUser.
    EXPECT_FALSE(other->getContextInfo(record)) << "no session before its login authenticates a user";
    core::WString message;
    // The user is described without a password, so the empty one is accepted. The other connection
    // then sees the name and full name without attaching the seance again.
    login->authenticateUser(u"Empty", u"", message, false);
    ASSERT_TRUE(other->getContextInfo(record));
    EXPECT_EQ(record.text1, u"Empty");
    EXPECT_EQ(record.text2, u"No password");
}

}  // namespace
}  // namespace backend_test
