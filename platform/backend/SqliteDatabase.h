// One SQLite handle of the file infobase: opening with the infobase's
// settings, prepared statements with bound parameters (kept for reuse by
// their text), and transactions that nest. Every use of the handle holds its
// recursive mutex, a transaction for its whole length, so that a handle
// serves several threads safely.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/Guid.h"

struct sqlite3;
struct sqlite3_stmt;

namespace backend {

// Commits do not wait for the disk (WAL mode, synchronous=NORMAL): the log
// syncer of the process flushes the write-ahead logs written since its last
// flush, many commits at once, and whoever must know a commit durable waits
// for it with whenCommitsDurable (the host does so before an answer leaves).
class SqliteDatabase {
public:
    // Told of the handle's writes: one begins before a statement that writes
    // outside a transaction, or an outermost transaction, runs, and ends once
    // it is committed or undone. A cache of the database's data (the
    // infobase's SeanceCache) keeps nothing it read while a write was under
    // way. `seanceSettings` names the seance when the write changes nothing
    // but that seance's settings (SeanceSettingsWrites), else it is null.
    class WriteListener {
    public:
        virtual void writeBegins(const core::Guid* seanceSettings) noexcept = 0;
        virtual void writeEnds(const core::Guid* seanceSettings) noexcept = 0;

    protected:
        ~WriteListener() = default;
    };

    // Opens (creating when missing) the database file in WAL mode with
    // synchronous=NORMAL, a busy timeout of 5000 ms and foreign keys on.
    // Raises DataBaseException when it cannot. `writes`, when given, is told
    // of the handle's writes and outlives the handle.
    explicit SqliteDatabase(const std::string& path, WriteListener* writes = nullptr);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // A prepared statement; holds the handle's lock while it lives.
    class Statement {
    public:
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&&) = delete;
        ~Statement();

        // Parameters are numbered from 1.
        Statement& bindText(int index, std::string_view text);
        Statement& bindBlob(int index, std::string_view bytes);
        Statement& bindInt64(int index, std::int64_t value);
        Statement& bindDouble(int index, double value);
        // A GUID as its text (lower-case hex in 8-4-4-4-12 groups, as core::to_string writes it).
        Statement& bindGuid(int index, const core::Guid& value);
        // Runs to the next row: true when there is one, false when done.
        bool step();
        // Runs a statement that yields no rows.
        void run();

        // Columns of the current row, numbered from 0.
        std::string columnText(int index) const;
        std::string columnBlob(int index) const;
        std::int64_t columnInt64(int index) const;
        bool columnIsNull(int index) const;
        // An integer or a real.
        bool columnIsNumber(int index) const;

    private:
        friend class SqliteDatabase;
        struct CachedStatement {
            sqlite3_stmt* statement = nullptr;
            bool inUse = false;
        };
        Statement(SqliteDatabase& database, std::string_view sql);
        void check(int rc);
        void beginWrite() noexcept;

        SqliteDatabase* database_;
        std::unique_lock<std::recursive_mutex> lock_;
        sqlite3_stmt* statement_ = nullptr;
        CachedStatement* cached_ = nullptr;  // the cache's entry it was lent; none: finalized at the end
        bool writing_ = false;  // a write outside a transaction: its end is told at the end
        std::optional<core::Guid> writeScope_;  // what the write changes, as told at its beginning
    };

    // A transaction on the handle: the outermost scope begins it (BEGIN
    // IMMEDIATE) and commits it. An inner scope is a savepoint of it: its
    // commit() keeps its work for the enclosing scope to commit or undo, and
    // an inner scope left without commit() undoes its own work alone, so that
    // an enclosing scope that catches the failure commits the rest. The
    // outermost scope left without commit() rolls everything back.
    class Transaction {
    public:
        explicit Transaction(SqliteDatabase& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        bool outermost() const { return outermost_; }
        void commit();

    private:
        // "nested<depth>": the savepoint of an inner scope.
        std::string savepoint() const;

        SqliteDatabase& database_;
        std::unique_lock<std::recursive_mutex> lock_;
        int depth_ = 0;  // 0 for the outermost scope
        bool outermost_ = false;
        bool done_ = false;
        std::optional<core::Guid> writeScope_;  // what the outermost scope changes
    };

    // While it lives, the writes begun on the handle change nothing but the
    // settings of one seance, and its listener is told so: a cache then
    // keeps what it knows of everything else, and the writer tells it what
    // changed. Holds the handle's lock, so that no other thread's write is
    // taken for one of them.
    class SeanceSettingsWrites {
    public:
        SeanceSettingsWrites(SqliteDatabase& database, const core::Guid& seance);
        ~SeanceSettingsWrites();
        SeanceSettingsWrites(const SeanceSettingsWrites&) = delete;
        SeanceSettingsWrites& operator=(const SeanceSettingsWrites&) = delete;

    private:
        SqliteDatabase& database_;
        std::unique_lock<std::recursive_mutex> lock_;
        std::optional<core::Guid> previous_;
    };

    Statement prepare(std::string_view sql);
    // Whether the calling thread has a transaction of the handle open (read
    // without the lock: another thread's transaction does not count).
    bool inTransactionOfThisThread() const {
        return transactionThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // Runs statements without parameters (schema, transaction control).
    void execute(const char* sql);
    const std::string& path() const { return path_; }

    // Raises DataBaseException with the result code and the handle's message.
    [[noreturn]] void raiseError(int rc) const;

    // Calls `then` once every commit that any handle of the process made
    // before this call is on disk: at once on the calling thread when none
    // waits for the disk, else on the log syncer's thread. `durable` is false
    // when flushing a log failed. `then` must not throw.
    static void whenCommitsDurable(std::function<void(bool durable)> then);
    // The same, waiting on the calling thread; false when flushing failed.
    static bool waitForDurableCommits();

    // How the log syncer puts a log's data on disk: fdatasync, unless a test
    // puts a call of its own in its place (to hold the syncer, or to fail).
    // Returns the call it replaces.
    using DataSync = int (*)(int fd);
    static DataSync replaceDataSync(DataSync sync);
    // The log syncer keeps a descriptor of each log it flushes, until the
    // log is removed; how many it keeps (for tests).
    static std::size_t openLogDescriptors();
    // How many commits of logged databases the process began (for tests).
    static std::uint64_t commitsBegun();

private:
    static int onCommit(void* database);
    void writeBegins(const std::optional<core::Guid>& scope) noexcept {
        if (writes_) writes_->writeBegins(scope ? &*scope : nullptr);
    }
    void writeEnds(const std::optional<core::Guid>& scope) noexcept {
        if (writes_) writes_->writeEnds(scope ? &*scope : nullptr);
    }
    // Tells the log syncer that the commit the last call into the handle
    // began (if any) has ended.
    void noteCommit();

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::string path_;
    std::string logPath_;  // the write-ahead log; empty when the database has none
    sqlite3* handle_ = nullptr;
    WriteListener* writes_ = nullptr;
    std::recursive_mutex mutex_;
    int transactionDepth_ = 0;  // guarded by mutex_
    std::atomic<std::thread::id> transactionThread_{};  // the thread of the open transaction; changed under mutex_
    std::optional<core::Guid> writeScope_;  // guarded by mutex_: set by SeanceSettingsWrites
    std::uint64_t commit_ = 0;  // guarded by mutex_: the log syncer's number of the commit under way
    // Prepared statements by their text, guarded by mutex_; an entry lent to
    // a Statement is in use until it returns.
    std::unordered_map<std::string, Statement::CachedStatement, TextHash, std::equal_to<>> statements_;
};

}  // namespace backend
