// The SQLite handle of the file infobase: prepared statements kept for reuse,
// GUID parameters, and commits that are put on disk by the log syncer.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "BackendFixture.h"
#include "SqliteDatabase.h"

namespace backend_test {
namespace {

using backend::SqliteDatabase;

// The database is a real file in a directory of its own, so tests can open further handles on the
// same path and see what was committed, or look at the log file beside it.
class SqliteDatabaseTest : public ::testing::Test {
protected:
    // Creating the table is a commit of its own, and its flush may still be pending when a test
    // starts. Tests that watch the flushes have to wait for it first.
    void SetUp() override { database.execute("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)"); }

    std::string path() const { return (directory.path() / "test.db").string(); }
    // Commits by itself when no transaction is open on the handle and joins the open one
    // otherwise. A key that exists already makes the statement fail with an exception.
    void insert(std::int64_t key, const std::string& value) {
        database.prepare("INSERT INTO t(k, v) VALUES(?, ?)").bindInt64(1, key).bindText(2, value).run();
    }
    std::int64_t count() {
        auto select = database.prepare("SELECT count(*) FROM t");
        EXPECT_TRUE(select.step());
        return select.columnInt64(0);
    }

    // Must be declared before the database: path() reads it while the handle is being opened, and
    // the files are closed before the directory is destroyed.
    TemporaryDirectory directory;
    SqliteDatabase database{path()};
};

// The same text asked for while its statement runs gets a statement of its
// own; a statement given back is reset, so that its next use starts afresh.
TEST_F(SqliteDatabaseTest, AStatementInUseIsNotLentTwiceAndComesBackReset) {
    for (int k = 1; k <= 3; ++k) insert(k, "v" + std::to_string(k));
    // One text for all uses in this test, since a kept statement is found again by its text.
    const char* const kSelect = "SELECT k FROM t WHERE k >= ? ORDER BY k";

    std::vector<std::int64_t> pairs;
    {
        auto outer = database.prepare(kSelect);
        outer.bindInt64(1, 1);
        while (outer.step()) {
            // The outer statement stands on a row at this point. If the same statement were lent
            // again, the new binding and the inner steps would disturb the outer loop. Outer key 1
            // gives 11, 12 and 13, key 2 gives 22 and 23, and key 3 gives 33.
            auto inner = database.prepare(kSelect);
            inner.bindInt64(1, outer.columnInt64(0));
            while (inner.step()) pairs.push_back(outer.columnInt64(0) * 10 + inner.columnInt64(0));
        }
    }
    EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 13, 22, 23, 33}));

    {
        // Given back at the end of the block with rows still to come. If it were not reset, its
        // next use could go on from the middle, and the open read could get in the way of later
        // work.
        auto partly = database.prepare(kSelect);
        partly.bindInt64(1, 2);
        ASSERT_TRUE(partly.step());  // left after its first row
    }
    insert(4, "v4");  // a write after the read that was left unfinished
    auto again = database.prepare(kSelect);
    // Binds 1 where the last use bound 2, so the keys show that both the position and the
    // parameter are new.
    again.bindInt64(1, 1);
    std::vector<std::int64_t> keys;
    while (again.step()) keys.push_back(again.columnInt64(0));
    EXPECT_EQ(keys, (std::vector<std::int64_t>{1, 2, 3, 4})) << "the reused statement starts from its first row";
}

TEST_F(SqliteDatabaseTest, ParametersDoNotCarryOverToTheNextUse) {
    insert(1, "one");
    {
        auto select = database.prepare("SELECT count(*) FROM t WHERE v = ?");
        select.bindText(1, "one");
        ASSERT_TRUE(select.step());
        EXPECT_EQ(select.columnInt64(0), 1);
    }
    // The same text as above, with nothing bound. A comparison with NULL is never true in SQL, so
    // the count is 0; if "one" had stayed bound, it would be 1.
    auto unbound = database.prepare("SELECT count(*) FROM t WHERE v = ?");
    ASSERT_TRUE(unbound.step());
    EXPECT_EQ(unbound.columnInt64(0), 0) << "an unbound parameter is NULL, not the last value";
}

// Texts made at run time beyond the cache's bound still run, each prepared anew.
TEST_F(SqliteDatabaseTest, ManyDistinctTextsRun) {
    for (int k = 0; k < 300; ++k) {
        database.prepare("INSERT INTO t(k, v) VALUES(" + std::to_string(k) + ", 'x')").run();
    }
    EXPECT_EQ(count(), 300);
}

TEST_F(SqliteDatabaseTest, AGuidIsBoundAsItsText) {
    const Guid guids[] = {core::kNullGuid, core::create_UUID(), core::create_UUID()};
    for (const Guid& guid : guids) {
        // The statement returns its own parameter, so the column shows exactly what was bound. The
        // null GUID is included, which must be bound as its text and not as SQL NULL.
        auto select = database.prepare("SELECT ?");
        select.bindGuid(1, guid);
        ASSERT_TRUE(select.step());
        EXPECT_EQ(select.columnText(0), core::to_string(guid).toUtf8());
    }
}

TEST_F(SqliteDatabaseTest, ACommitIsDurableOnceTheWaitEnds) {
    // Runs outside a transaction and so commits at once; the wait then covers this commit.
    insert(1, "one");
    EXPECT_TRUE(SqliteDatabase::waitForDurableCommits());

    // Nothing waits for the disk now: the callback runs at once, on this thread.
    const std::thread::id caller = std::this_thread::get_id();
    // A default thread id equals that of no running thread, so the comparison below fails if the
    // callback has not run yet.
    std::thread::id ranOn;
    bool result = false;
    // The callback writes to local variables through references, which the test reads as soon as
    // the call returns.
    SqliteDatabase::whenCommitsDurable([&](bool durable) {
        ranOn = std::this_thread::get_id();
        result = durable;
    });
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(result);

    // A separate handle reads the row from the files, not through the connection that wrote it.
    SqliteDatabase other(path());
    auto select = other.prepare("SELECT v FROM t WHERE k = 1");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnText(0), "one");
}

// The files the log syncer flushed, by their identity and the descriptor it used.
struct FlushedLogs {
    // Replaces the flush function for the whole process, so the destructor has to put the previous
    // one back before other tests run.
    FlushedLogs() : previous(SqliteDatabase::replaceDataSync(&FlushedLogs::sync)) {}
    ~FlushedLogs() { SqliteDatabase::replaceDataSync(previous); }
    // Static, because it is installed as a plain function. It records the file and then makes the
    // real flush, passing on its result, so durability works as usual while it is being watched.
    static int sync(int fd) {
        struct stat status {};
        ::fstat(fd, &status);
        std::lock_guard lock(mutex);
        flushes.push_back({fd, status.st_dev, status.st_ino});
        return ::fdatasync(fd);
    }
    // Device and inode identify the file itself. The path would not do, since a removed log and
    // its successor have the same name.
    struct Flush {
        int fd;
        dev_t device;
        ino_t inode;
    };
    // Guards the list because the flushes arrive from the syncer while the test reads and clears
    // it.
    static inline std::mutex mutex;
    static inline std::vector<Flush> flushes;
    SqliteDatabase::DataSync previous;
};

// False also when nothing exists at the path any more.
bool sameFile(const FlushedLogs::Flush& flush, const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_dev == flush.device && status.st_ino == flush.inode;
}

// One descriptor serves every round of a log; it goes once the last handle
// removed the log, and a log made anew is flushed as the new file.
TEST_F(SqliteDatabaseTest, TheSyncerKeepsALogOpenUntilItIsRemoved) {
    ASSERT_TRUE(SqliteDatabase::waitForDurableCommits());  // the fixture's table is on disk
    FlushedLogs flushed;
    const std::string other = (directory.path() / "other.db").string();
    // Held by pointer so that the test can close this handle halfway through.
    auto first = std::make_unique<SqliteDatabase>(other);
    first->execute("CREATE TABLE u(k INTEGER)");
    for (int k = 0; k < 3; ++k) {
        // Waiting after each insert keeps the commits from being flushed together, so three
        // inserts give at least three flushes. The creation of the table may share the first of
        // them or add one.
        first->prepare("INSERT INTO u VALUES(?)").bindInt64(1, k).run();
        ASSERT_TRUE(SqliteDatabase::waitForDurableCommits());
    }
    std::set<int> descriptors;
    {
        std::lock_guard lock(FlushedLogs::mutex);
        ASSERT_GE(FlushedLogs::flushes.size(), 3u);
        for (const auto& flush : FlushedLogs::flushes) {
            EXPECT_TRUE(sameFile(flush, other + "-wal"));
            // A set, so any number of flushes through one descriptor leaves a single entry.
            descriptors.insert(flush.fd);
        }
        FlushedLogs::flushes.clear();
    }
    EXPECT_EQ(descriptors.size(), 1u) << "the log was opened again for a round";
    // Counts the open logs of all databases, the fixture's included if it is open, so the test
    // expects one fewer later on and not zero.
    const std::size_t kept = SqliteDatabase::openLogDescriptors();
    ASSERT_GE(kept, 1u);

    first.reset();  // the last handle checkpoints and removes the log
    ASSERT_FALSE(std::filesystem::exists(other + "-wal"));
    // The syncer closes the descriptor in its own time, so the count is polled. The limit of 10
    // seconds turns a descriptor that is never closed into a failure instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SqliteDatabase::openLogDescriptors() == kept && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SqliteDatabase::openLogDescriptors(), kept - 1) << "the removed log's descriptor was kept";

    SqliteDatabase again(other);
    again.prepare("INSERT INTO u VALUES(9)").run();
    ASSERT_TRUE(SqliteDatabase::waitForDurableCommits());
    std::lock_guard lock(FlushedLogs::mutex);
    ASSERT_FALSE(FlushedLogs::flushes.empty());
    // Looks at the last flush after the wait. Had the old descriptor been used, its inode would
    // belong to the removed file and not to the one now at this path.
    EXPECT_TRUE(sameFile(FlushedLogs::flushes.back(), other + "-wal")) << "the new log was not the file flushed";
}

// Threads committing on handles of their own while others wait: every
// callback runs exactly once, each saying durable, and every row is there.
TEST_F(SqliteDatabaseTest, EveryWaiterOfConcurrentCommitsIsCalledOnce) {
    constexpr int kThreads = 8;
    constexpr int kCommits = 40;
    std::atomic<int> called{0}, durable{0};
    std::mutex mutex;
    std::condition_variable allCalled;
    {
        // The threads are joined at the end of the block, so all the commits have been made by
        // then, though callbacks may still be outstanding.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread opens its own handle, so the commits compete for the file and not
                // for one connection.
                SqliteDatabase handle(path());
                for (int c = 0; c < kCommits; ++c) {
                    SqliteDatabase::Transaction transaction(handle);
                    // Keys cannot collide: a thread uses at most 40 numbers out of its own
                    // thousand, for example 7000 to 7039 for the last thread.
                    handle.prepare("INSERT INTO t(k, v) VALUES(?, 'x')").bindInt64(1, t * 1000 + c).run();
                    transaction.commit();
                    SqliteDatabase::whenCommitsDurable([&](bool ok) {
                        // Counted before called, so once all 320 calls have been seen, the number
                        // of durable ones is complete as well. The call count changes under the
                        // mutex, so the waiting thread cannot miss the last notification.
                        if (ok) ++durable;
                        std::lock_guard lock(mutex);
                        ++called;
                        allCalled.notify_all();
                    });
                }
            });
        }
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(allCalled.wait_for(lock, std::chrono::seconds(10), [&] { return called == kThreads * kCommits; }))
        << called << " of " << kThreads * kCommits << " callbacks ran";
    // Released before the pause, because a callback that ran a second time needs this mutex to be
    // counted. With the lock held it would block and go unnoticed.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(called, kThreads * kCommits) << "no callback runs twice";
    EXPECT_EQ(durable, kThreads * kCommits);
    EXPECT_EQ(count(), kThreads * kCommits);
}

// Nested transaction scopes: what a scope left without commit wrote is
// undone, and only that; the outermost scope alone makes anything lasting.
struct NestingCase {
    const char* name;
    // Runs scopes on the handle; `insert` writes a key.
    std::function<void(SqliteDatabase&, const std::function<void(std::int64_t)>&)> run;
    std::set<std::int64_t> kept;  // the keys another handle reads afterwards
};

// Runs the same test body for each way of nesting, on the fixture's database and table.
class TransactionNestingTest : public SqliteDatabaseTest, public ::testing::WithParamInterface<NestingCase> {
protected:
    // Reads through a second handle, which sees only what the outermost scope committed. The
    // writing handle would also see its own uncommitted rows.
    std::set<std::int64_t> keysElsewhere() {
        SqliteDatabase other(path());
        std::set<std::int64_t> keys;
        auto select = other.prepare("SELECT k FROM t");
        while (select.step()) keys.insert(select.columnInt64(0));
        return keys;
    }
};

TEST_P(TransactionNestingTest, AnInnerScopeUndoesOnlyItsOwnWork) {
    // The insert passed in uses the same handle that the scopes are opened on, so its rows fall
    // under whichever scope is innermost.
    GetParam().run(database, [&](std::int64_t key) { insert(key, "v"); });
    EXPECT_EQ(keysElsewhere(), GetParam().kept);
    // The handle goes on: a new transaction commits.
    SqliteDatabase::Transaction after(database);
    insert(100, "after");
    after.commit();
    // Also shows that the case left no transaction open: otherwise this scope would be a nested
    // one, and its commit would not make key 100 visible elsewhere.
    EXPECT_EQ(keysElsewhere().count(100), 1u);
}

using Insert = std::function<void(std::int64_t)>;

INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionNestingTest,
    ::testing::Values(
        NestingCase{"AllCommitted",
                    [](SqliteDatabase& db, const Insert& insert) {
                        SqliteDatabase::Transaction outer(db);
                        insert(1);
                        {
                            SqliteDatabase::Transaction inner(db);
                            insert(2);
                            // Hands key 2 over to the outer scope; it is not lasting before the
                            // outer commit.
                            inner.commit();
                        }
                        outer.commit();
                    },
                    {1, 2}},
        NestingCase{"InnerLeftWithoutCommit",
                    [](SqliteDatabase& db, const Insert& insert) {
                        SqliteDatabase::Transaction outer(db);
                        insert(1);
                        {
                            SqliteDatabase::Transaction inner(db);
                            // The scope ends here without a commit, which undoes key 2. Key 1 was
                            // written before it began and stays.
                            insert(2);
                        }
                        insert(3);
                        outer.commit();
                    },
                    {1, 3}},
        NestingCase{"InnerFailureCaughtByTheOuterWork",
                    [](SqliteDatabase& db, const Insert& insert) {
                        SqliteDatabase::Transaction outer(db);
                        insert(1);
                        try {
                            SqliteDatabase::Transaction inner(db);
                            insert(2);
                            // The exception leaves the inner scope before its commit, so key 2 is
                            // undone too, although its own insert succeeded. The scope is already
                            // gone when the handler is reached, and the outer work goes on with
                            // key 3.
                            insert(1);  // the key exists: the statement fails
                            inner.commit();
                        } catch (const backend::DataBaseException&) {
                        }
                        insert(3);
                        outer.commit();
                    },
                    {1, 3}},
        NestingCase{"InnerCommittedOuterRolledBack",
                    [](SqliteDatabase& db, const Insert& insert) {
                        SqliteDatabase::Transaction outer(db);
                        insert(1);
                        // Both scopes end with the function, the inner one first. Its commit only
                        // passed key 2 to the outer scope, which is left without commit and undoes
                        // both keys.
                        SqliteDatabase::Transaction inner(db);
                        insert(2);
                        inner.commit();
                    },
                    {}},
        NestingCase{"MiddleOfThreeLeftWithoutCommit",
                    [](SqliteDatabase& db, const Insert& insert) {
                        SqliteDatabase::Transaction outer(db);
                        insert(1);
                        {
                            // The innermost commit moves key 3 into the middle scope, and the
                            // middle one, left without commit, takes 2 and 3 away together. Keys 1
                            // and 4 belong to the outer scope and stay.
                            SqliteDatabase::Transaction middle(db);
                            insert(2);
                            SqliteDatabase::Transaction inner(db);
                            insert(3);
                            inner.commit();
                        }
                        insert(4);
                        outer.commit();
                    },
                    {1, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteDatabaseInMemory, CommitsWithoutALogNeedNoWait) {
    ASSERT_TRUE(SqliteDatabase::waitForDurableCommits());  // nothing of other tests is pending
    SqliteDatabase memory(":memory:");
    memory.execute("CREATE TABLE t(k INTEGER)");
    memory.prepare("INSERT INTO t(k) VALUES(1)").run();
    bool called = false;
    // The result is read right after the call, so this passes only if the callback runs before the
    // call returns. The wait at the start is needed for that: a commit still pending from another
    // test could delay it.
    SqliteDatabase::whenCommitsDurable([&](bool durable) { called = durable; });
    EXPECT_TRUE(called) << "a database without a write-ahead log waits for the disk in its commit";
}

}  // namespace
}  // namespace backend_test
