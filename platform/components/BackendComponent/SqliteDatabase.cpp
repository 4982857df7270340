// The SQLite handle of the file infobase.
#include "SqliteDatabase.h"

#include <sqlite3.h>

#include <utility>

#include "components/Backend.h"
#include "host/PlatformServices.h"

namespace backend {

namespace {

// Wraps one SQLite handle so that several threads can share it. execute(), Statement and
// Transaction each take the same recursive mutex, the latter two for their whole lifetime, so a
// thread may run statements inside its own transaction while others wait. Nested transactions
// share a depth counter, and only the outermost sends BEGIN and COMMIT or ROLLBACK. Failed opens,
// binds and steps go through raiseError() as DataBaseException.
constexpr int kBusyTimeoutMilliseconds = 5000;

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path) : path_(path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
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
        // A throwing constructor gets no destructor call, so the catch below has to close the
        // handle.
        sqlite3_extended_result_codes(handle_, 1);
        sqlite3_busy_timeout(handle_, kBusyTimeoutMilliseconds);
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=FULL");
        execute("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() {
    if (handle_) sqlite3_close_v2(handle_);
}

void SqliteDatabase::raiseError(int rc) const {
    const char* message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(rc);
    const WString text = host::platformText("IDS_BACKEND_DATABASE_ERROR", u"The infobase database %s failed: %s");
    throw DataBaseException(rc, host::substitute(text, {WString::fromUtf8(path_), WString::fromUtf8(message)}));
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
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        // Finalised before raising, so the statement does not leak; the handle still holds the
        // message of the failed step.
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) raiseError(rc);
        rest = tail;
    }
}

// Statement

SqliteDatabase::Statement::Statement(SqliteDatabase& database, std::string_view sql)
    : database_(&database), lock_(database.mutex_) {
    // The lock is already held here. No tail is asked for, so just the first statement of the text
    // is compiled.
    const int rc =
        sqlite3_prepare_v2(database.handle_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (rc != SQLITE_OK) database.raiseError(rc);
}

// The source keeps a null statement, so its destructor finalises nothing and releases no lock.
SqliteDatabase::Statement::Statement(Statement&& other) noexcept
    : database_(other.database_), lock_(std::move(other.lock_)), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteDatabase::Statement::~Statement() {
    if (statement_) sqlite3_finalize(statement_);
}

void SqliteDatabase::Statement::check(int rc) {
    if (rc != SQLITE_OK) database_->raiseError(rc);
}

SqliteDatabase::Statement& SqliteDatabase::Statement::bindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary may be passed.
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

SqliteDatabase::Statement& SqliteDatabase::Statement::bindInt64(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

bool SqliteDatabase::Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    database_->raiseError(rc);
}

void SqliteDatabase::Statement::run() {
    while (step()) {
    }
}

std::string SqliteDatabase::Statement::columnText(int index) const {
    // The text is fetched before its length because the fetch may convert the value, and the
    // length keeps embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))) : std::string();
}

std::string SqliteDatabase::Statement::columnBlob(int index) const {
    // SQLite gives a null pointer for an empty blob as well as for NULL; columnIsNull() tells them
    // apart.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, index));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))) : std::string();
}

std::int64_t SqliteDatabase::Statement::columnInt64(int index) const { return sqlite3_column_int64(statement_, index); }

bool SqliteDatabase::Statement::columnIsNull(int index) const {
    return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

// Transaction

SqliteDatabase::Transaction::Transaction(SqliteDatabase& database) : database_(database), lock_(database.mutex_) {
    // The first scope begins and raises the depth from 0 to 1; one inside it sees 1, joins and
    // makes it 2. If BEGIN fails, the depth is still untouched.
    if (database_.transactionDepth_ == 0) {
        database_.execute("BEGIN IMMEDIATE");
        outermost_ = true;
    }
    ++database_.transactionDepth_;
}

void SqliteDatabase::Transaction::commit() {
    if (done_) return;
    // A COMMIT that fails raises with done_ still false, so the destructor rolls back and lowers
    // the depth, once.
    if (outermost_) database_.execute("COMMIT");
    done_ = true;
    --database_.transactionDepth_;
}

SqliteDatabase::Transaction::~Transaction() {
    if (done_) return;
    // Uses sqlite3_exec and ignores its result, as execute() could throw from a destructor. An
    // inner scope left without commit() sends nothing: its writes stay and the outermost scope
    // decides.
    if (outermost_) sqlite3_exec(database_.handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    --database_.transactionDepth_;
}

}  // namespace backend
