// The SQLite handle of the file infobase.
#include "SqliteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "components/Backend.h"
#include "core/Logger.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;
// Statements kept prepared per handle; the code's texts are far fewer, so
// the bound only stops texts made at run time from growing the cache.
constexpr std::size_t kStatementCacheLimit = 128;

std::atomic<SqliteDatabase::DataSync> g_dataSync{&::fdatasync};

void logFlushFailure(const std::string& path, int error) {
    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get("SqliteDatabase");
    if (!logger.isEnabled(core::LogLevel::Error)) return;
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"flushLog"},
                                            {u"file", WString::fromUtf8(path)},
                                            {u"error", WString::fromUtf8(std::strerror(error))}};
    logger.log(core::LogLevel::Error, properties, 3, nullptr, __LINE__, __FILE__);
}

// Puts a folder's entries on disk (those of a log that was made anew).
bool flushFolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = dir >= 0 && ::fsync(dir) == 0;
    if (!ok) logFlushFailure(folder, errno);
    if (dir >= 0) ::close(dir);
    return ok;
}

// The log syncer of the process: one thread that flushes the write-ahead
// logs that commits wrote since its last flush and then lets go the waiters
// of those commits. Commits made while it flushes go to disk together in its
// next round: one flush serves many commits.
//
// A commit is numbered when it begins (before other handles can see what it
// wrote) and ends when its frames are in the log. A round covers the commits
// that had ended when it began, up to the first one still under way; a
// waiter waits for every commit that had begun when it asked.
class LogSyncer {
public:
    // Never destroyed: handles may commit, and callers wait, until the process ends.
    static LogSyncer& instance() {
        static LogSyncer* const syncer = new LogSyncer;
        return *syncer;
    }

    // How many commits began so far (for tests).
    std::uint64_t commitsBegun() const noexcept { return begun_.load(std::memory_order_acquire); }

    // The number of a commit that begins; 0 when it cannot be followed (out
    // of memory), and then the commit must not go ahead.
    std::uint64_t beginCommit() noexcept {
        std::lock_guard lock(mutex_);
        try {
            const std::uint64_t number = begun_.load(std::memory_order_relaxed) + 1;
            underWay_.push_back(number);
            begun_.store(number, std::memory_order_release);
            return number;
        } catch (...) {
            return 0;
        }
    }

    // The commit `number` ended (committed or not); it wrote the log `log`.
    void endCommit(std::uint64_t number, const std::string& log) noexcept {
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            underWay_.erase(std::find(underWay_.begin(), underWay_.end(), number));
            ++ended_;
            try {
                if (!started_) {
                    std::thread([this] {
                        for (;;) round(true, nullptr);
                    }).detach();
                    started_ = true;
                }
                if (std::find(dirty_.begin(), dirty_.end(), log) == dirty_.end()) dirty_.push_back(log);
                queued = true;
            } catch (...) {
            }
        }
        if (queued) wake_.notify_one();
        else round(false, &log);  // without the syncer (no thread, no memory) the commit's own thread flushes
    }

    // True when every commit begun so far is on disk.
    bool durable() const {
        const std::uint64_t target = begun_.load(std::memory_order_acquire);
        return synced_.load(std::memory_order_acquire) >= target;
    }

    void whenDurable(std::function<void(bool)> then) {
        if (durable()) return then(true);
        {
            std::lock_guard lock(mutex_);
            const std::uint64_t target = begun_.load(std::memory_order_relaxed);
            if (synced_.load(std::memory_order_relaxed) < target) {
                waiters_.push_back({target, std::move(then)});
                return;
            }
        }
        then(true);
    }

private:
    struct Waiter {
        std::uint64_t target;  // the commits up to it must be on disk
        std::function<void(bool)> then;
    };

    // One flush of the logs written since the last one, and of `also` when
    // given; `wait` first waits until there are any. Rounds run one at a time.
    void round(bool wait, const std::string* also) noexcept {
        std::lock_guard flushing(flushMutex_);
        std::vector<std::string> logs, closed;
        std::uint64_t covered = 0;
        {
            std::unique_lock lock(mutex_);
            if (wait) {
                wake_.wait(lock, [this] { return !dirty_.empty() || !closed_.empty(); });
                gather(lock);
            }
            covered = underWay_.empty() ? begun_.load(std::memory_order_relaxed) : underWay_.front() - 1;
            logs.swap(dirty_);
            closed.swap(closed_);
        }
        bool durable = true;
        for (const std::string& log : logs) durable = flush(log) && durable;
        if (also) durable = flush(*also) && durable;
        for (const std::string& log : closed) forgetIfGone(log);
        std::deque<Waiter> ready;
        {
            std::lock_guard lock(mutex_);
            if (covered > synced_.load(std::memory_order_relaxed)) synced_.store(covered, std::memory_order_release);
            // Targets were taken in order, so the ready ones lead.
            while (!waiters_.empty() && waiters_.front().target <= covered) {
                ready.push_back(std::move(waiters_.front()));
                waiters_.pop_front();
            }
        }
        for (Waiter& waiter : ready) {
            try {
                waiter.then(durable);
            } catch (...) {
            }
        }
    }

    // The log file at `log` as the syncer keeps it open: the same file until
    // a handle's close removed it (checkpointed into its database) and a
    // later one made it anew.
    struct OpenLog {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };

    // Under load (more than one commit under way or waiting for the disk),
    // commits that end within a short gap of each other join the coming
    // flush, for a short window at most: one flush serves many commits. A
    // lone commit, or commits that all wait already, are flushed at once.
    void gather(std::unique_lock<std::mutex>& lock) {
        const auto deadline = std::chrono::steady_clock::now() + kGatherWindow;
        while (!dirty_.empty() && underWay_.size() + waiters_.size() > 1) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return;
            const std::uint64_t seen = ended_;
            if (!wake_.wait_until(lock, std::min(deadline, now + kGatherGap), [&] { return ended_ != seen; })) return;
        }
    }

    // Puts a log's data on disk through the descriptor kept for it. A log
    // that is gone was checkpointed into its database, which the checkpoint
    // put on disk, by the last handle that closed it. The first flush of a
    // log file (the one that opens it) also puts its folder's entry on disk;
    // while its descriptor is kept, no other file can take its identity.
    bool flush(const std::string& log) {
        struct stat status {};
        if (::stat(log.c_str(), &status) != 0) {
            const int error = errno;
            forget(log);
            if (error == ENOENT) return true;
            logFlushFailure(log, error);
            return false;
        }
        auto kept = open_.find(log);
        if (kept != open_.end() && (kept->second.device != status.st_dev || kept->second.inode != status.st_ino)) {
            forget(log);
            kept = open_.end();
        }
        bool fresh = false;
        if (kept == open_.end()) {
            const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) return true;
                logFlushFailure(log, errno);
                return false;
            }
            // The file opened, which may have replaced the one seen by stat.
            if (::fstat(fd, &status) != 0) {
                logFlushFailure(log, errno);
                ::close(fd);
                return false;
            }
            try {
                kept = open_.emplace(log, OpenLog{fd, status.st_dev, status.st_ino}).first;
                openCount_.store(open_.size(), std::memory_order_release);
                fresh = true;
            } catch (...) {
                ::close(fd);
                return false;
            }
        }
        if (g_dataSync.load()(kept->second.fd) != 0) {
            logFlushFailure(log, errno);
            return false;
        }
        return !fresh || flushFolderOf(log);
    }

    // Closes the descriptor kept for a log.
    void forget(const std::string& log) {
        if (auto kept = open_.find(log); kept != open_.end()) {
            ::close(kept->second.fd);
            open_.erase(kept);
            openCount_.store(open_.size(), std::memory_order_release);
        }
    }

    // Closes the descriptor kept for a log that is gone or was replaced.
    void forgetIfGone(const std::string& log) {
        const auto kept = open_.find(log);
        if (kept == open_.end()) return;
        struct stat status {};
        if (::stat(log.c_str(), &status) != 0 || status.st_dev != kept->second.device ||
            status.st_ino != kept->second.inode)
            forget(log);
    }

public:
    // A handle that wrote `log` closed: the syncer's next round lets the
    // descriptor go once the log is gone (the last handle removed it) or
    // another file has its name. A destructor may run in a waiter's call,
    // within a round, so it only leaves word.
    void closed(const std::string& log) noexcept {
        {
            std::lock_guard lock(mutex_);
            try {
                closed_.push_back(log);
            } catch (...) {
                return;  // the descriptor stays until the log is flushed again
            }
        }
        wake_.notify_one();
    }

    // The descriptors kept open (for tests; the idle syncer holds flushMutex_).
    std::size_t openLogs() const { return openCount_.load(std::memory_order_acquire); }

private:
    // How long a flush under load waits for more commits, at most, and for the next one.
    static constexpr std::chrono::microseconds kGatherWindow{1000};
    static constexpr std::chrono::microseconds kGatherGap{200};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool started_ = false;                 // guarded by mutex_
    std::vector<std::uint64_t> underWay_;  // guarded by mutex_: commits begun, not ended, in order
    std::uint64_t ended_ = 0;              // guarded by mutex_: commits ended so far
    std::vector<std::string> dirty_;       // guarded by mutex_: logs written since the last flush
    std::vector<std::string> closed_;      // guarded by mutex_: logs of handles closed since the last round
    std::deque<Waiter> waiters_;           // guarded by mutex_
    std::atomic<std::uint64_t> begun_{0};   // commits begun; changed under mutex_
    std::atomic<std::uint64_t> synced_{0};  // the commits up to it are on disk; changed under mutex_
    std::mutex flushMutex_;                // held by the round that flushes
    std::unordered_map<std::string, OpenLog> open_;  // guarded by flushMutex_: by the log's path
    std::atomic<std::size_t> openCount_{0};          // open_.size(), for reading without flushMutex_
};

}  // namespace

void SqliteDatabase::whenCommitsDurable(std::function<void(bool durable)> then) {
    LogSyncer::instance().whenDurable(std::move(then));
}

bool SqliteDatabase::waitForDurableCommits() {
    if (LogSyncer::instance().durable()) return true;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, durable = true;
    whenCommitsDurable([&](bool result) {
        std::lock_guard lock(mutex);
        durable = result;
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    return durable;
}

SqliteDatabase::DataSync SqliteDatabase::replaceDataSync(DataSync sync) { return g_dataSync.exchange(sync); }

std::size_t SqliteDatabase::openLogDescriptors() { return LogSyncer::instance().openLogs(); }

std::uint64_t SqliteDatabase::commitsBegun() { return LogSyncer::instance().commitsBegun(); }

// Numbers the commit before it writes; a commit that cannot be followed is
// turned into a rollback (a nonzero answer), since no one could wait for it.
int SqliteDatabase::onCommit(void* database) {
    auto* self = static_cast<SqliteDatabase*>(database);
    if (self->logPath_.empty() || self->commit_ != 0) return 0;
    self->commit_ = LogSyncer::instance().beginCommit();
    return self->commit_ == 0 ? 1 : 0;
}

void SqliteDatabase::noteCommit() {
    if (commit_ == 0) return;
    LogSyncer::instance().endCommit(std::exchange(commit_, 0), logPath_);
}

SqliteDatabase::SqliteDatabase(const std::string& path, WriteListener* writes) : path_(path), writes_(writes) {
    // Every use of the handle holds mutex_: SQLite's own lock per call is not needed.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle carries the message even when opening failed; raise, then close it.
        try {
            raiseError(rc);
        } catch (...) {
            sqlite3_close_v2(handle_);
            handle_ = nullptr;
            throw;
        }
    }
    try {
        sqlite3_extended_result_codes(handle_, 1);
        sqlite3_busy_timeout(handle_, kBusyTimeoutMilliseconds);
        std::string mode;
        {
            auto journal = prepare("PRAGMA journal_mode=WAL");
            if (journal.step()) mode = journal.columnText(0);
        }
        // In WAL mode the log syncer puts commits on disk; a database that
        // cannot have a log (one in memory) keeps commits that wait for the disk.
        if (mode == "wal") {
            const char* log = sqlite3_filename_wal(sqlite3_db_filename(handle_, "main"));
            logPath_ = log && *log ? log : path_ + "-wal";
            execute("PRAGMA synchronous=NORMAL");
        } else {
            execute("PRAGMA synchronous=FULL");
        }
        execute("PRAGMA foreign_keys=ON");
        sqlite3_commit_hook(handle_, &SqliteDatabase::onCommit, this);
    } catch (...) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() {
    for (auto& [sql, cached] : statements_) sqlite3_finalize(cached.statement);
    statements_.clear();
    if (handle_) sqlite3_close_v2(handle_);
    if (!logPath_.empty()) LogSyncer::instance().closed(logPath_);
}

void SqliteDatabase::raiseError(int rc) const {
    const char* message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(rc);
    const WString text = core::platformText("IDS_BACKEND_DATABASE_ERROR", u"The infobase database %s failed: %s");
    throw DataBaseException(rc, core::substitute(text, {WString::fromUtf8(path_), WString::fromUtf8(message)}));
}

SqliteDatabase::Statement SqliteDatabase::prepare(std::string_view sql) { return Statement(*this, sql); }

void SqliteDatabase::execute(const char* sql) {
    std::lock_guard lock(mutex_);
    // Runs every statement of the text; a pragma's answer row is stepped over.
    const char* rest = sql;
    while (rest && *rest) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(handle_, rest, -1, &statement, &tail);
        if (rc != SQLITE_OK) raiseError(rc);
        if (!statement) break;  // only blanks or comments were left
        const bool writing = transactionDepth_ == 0 && !sqlite3_stmt_readonly(statement);
        const std::optional<core::Guid> scope = writeScope_;
        if (writing) writeBegins(scope);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        sqlite3_finalize(statement);
        noteCommit();
        if (writing) writeEnds(scope);
        if (rc != SQLITE_DONE) raiseError(rc);
        rest = tail;
    }
}

// Statement

// A text seen before gets its prepared statement back unless that one is in
// use (the same text inside a running statement): then a statement of its own.
SqliteDatabase::Statement::Statement(SqliteDatabase& database, std::string_view sql)
    : database_(&database), lock_(database.mutex_) {
    auto found = database.statements_.find(sql);
    if (found != database.statements_.end() && !found->second.inUse) {
        cached_ = &found->second;
        cached_->inUse = true;
        statement_ = cached_->statement;
        beginWrite();
        return;
    }
    const int rc =
        sqlite3_prepare_v2(database.handle_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (rc != SQLITE_OK) database.raiseError(rc);
    if (found == database.statements_.end() && statement_ && database.statements_.size() < kStatementCacheLimit) {
        try {
            cached_ = &database.statements_.emplace(std::string(sql), CachedStatement{statement_, true}).first->second;
        } catch (...) {
            sqlite3_finalize(statement_);
            throw;
        }
    }
    beginWrite();
}

// A statement that writes outside a transaction is a write of its own; in a
// transaction the transaction is the write.
void SqliteDatabase::Statement::beginWrite() noexcept {
    if (!statement_ || database_->transactionDepth_ != 0 || sqlite3_stmt_readonly(statement_)) return;
    writing_ = true;
    writeScope_ = database_->writeScope_;
    database_->writeBegins(writeScope_);
}

SqliteDatabase::Statement::Statement(Statement&& other) noexcept
    : database_(other.database_),
      lock_(std::move(other.lock_)),
      statement_(std::exchange(other.statement_, nullptr)),
      cached_(std::exchange(other.cached_, nullptr)),
      writing_(std::exchange(other.writing_, false)),
      writeScope_(other.writeScope_) {}

// A cached statement goes back reset (ending its read of the database) and
// with its parameters cleared.
SqliteDatabase::Statement::~Statement() {
    if (!statement_) return;
    if (!cached_) {
        sqlite3_finalize(statement_);
    } else {
        sqlite3_reset(statement_);  // a write left unfinished ends (and commits) here
        sqlite3_clear_bindings(statement_);
        cached_->inUse = false;
    }
    database_->noteCommit();
    if (writing_) database_->writeEnds(writeScope_);
}

void SqliteDatabase::Statement::check(int rc) {
    if (rc != SQLITE_OK) database_->raiseError(rc);
}

SqliteDatabase::Statement& SqliteDatabase::Statement::bindText(int index, std::string_view text) {
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

SqliteDatabase::Statement& SqliteDatabase::Statement::bindBlob(int index, std::string_view bytes) {
    // An empty blob is still a blob, not NULL: point at a byte that exists.
    static const char empty = 0;
    check(sqlite3_bind_blob64(statement_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
    return *this;
}

SqliteDatabase::Statement& SqliteDatabase::Statement::bindGuid(int index, const core::Guid& value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char text[36];
    std::size_t at = 0;
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = kDigits[value.bytes[i] >> 4];
        text[at++] = kDigits[value.bytes[i] & 0x0F];
    }
    return bindText(index, std::string_view(text, sizeof text));
}

SqliteDatabase::Statement& SqliteDatabase::Statement::bindInt64(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

SqliteDatabase::Statement& SqliteDatabase::Statement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value));
    return *this;
}

bool SqliteDatabase::Statement::step() {
    const int rc = sqlite3_step(statement_);
    database_->noteCommit();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    database_->raiseError(rc);
}

void SqliteDatabase::Statement::run() {
    while (step()) {
    }
}

std::string SqliteDatabase::Statement::columnText(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))) : std::string();
}

std::string SqliteDatabase::Statement::columnBlob(int index) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, index));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))) : std::string();
}

std::int64_t SqliteDatabase::Statement::columnInt64(int index) const { return sqlite3_column_int64(statement_, index); }

bool SqliteDatabase::Statement::columnIsNull(int index) const {
    return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

bool SqliteDatabase::Statement::columnIsNumber(int index) const {
    const int type = sqlite3_column_type(statement_, index);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

// Transaction

SqliteDatabase::Transaction::Transaction(SqliteDatabase& database)
    : database_(database), lock_(database.mutex_), depth_(database.transactionDepth_) {
    outermost_ = depth_ == 0;
    if (outermost_) {
        writeScope_ = database_.writeScope_;
        database_.writeBegins(writeScope_);
    }
    try {
        database_.prepare(outermost_ ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + savepoint()).run();
    } catch (...) {
        if (outermost_) database_.writeEnds(writeScope_);
        throw;
    }
    ++database_.transactionDepth_;
    if (outermost_) database_.transactionThread_ = std::this_thread::get_id();
}

std::string SqliteDatabase::Transaction::savepoint() const { return "nested" + std::to_string(depth_); }

void SqliteDatabase::Transaction::commit() {
    if (done_) return;
    database_.prepare(outermost_ ? std::string("COMMIT") : "RELEASE " + savepoint()).run();
    done_ = true;
    --database_.transactionDepth_;
    if (outermost_) {
        database_.transactionThread_ = std::thread::id();
        database_.writeEnds(writeScope_);
    }
}

// Undoes the scope's work; a failure here (the transaction already ended by
// an error of SQLite itself) leaves nothing more to undo.
SqliteDatabase::Transaction::~Transaction() {
    if (done_) return;
    const std::string undo =
        outermost_ ? std::string("ROLLBACK") : "ROLLBACK TO " + savepoint() + "; RELEASE " + savepoint();
    sqlite3_exec(database_.handle_, undo.c_str(), nullptr, nullptr, nullptr);
    --database_.transactionDepth_;
    if (outermost_) {
        database_.transactionThread_ = std::thread::id();
        database_.writeEnds(writeScope_);
    }
}

// SeanceSettingsWrites

SqliteDatabase::SeanceSettingsWrites::SeanceSettingsWrites(SqliteDatabase& database, const core::Guid& seance)
    : database_(database), lock_(database.mutex_), previous_(database.writeScope_) {
    // Inside a transaction begun without a scope, the transaction's write is
    // told as a write of everything already.
    database_.writeScope_ = seance;
}

SqliteDatabase::SeanceSettingsWrites::~SeanceSettingsWrites() { database_.writeScope_ = previous_; }

}  // namespace backend
