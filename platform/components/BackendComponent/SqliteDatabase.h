// One SQLite handle of the file infobase: opening with the infobase's
// settings, prepared statements with bound parameters, and transactions that
// nest. Every use of the handle holds its recursive mutex, a transaction for
// its whole length, so that a handle serves several threads safely.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace backend {

class SqliteDatabase {
public:
    // Opens (creating when missing) the database file in WAL mode with
    // synchronous=FULL, a busy timeout of 5000 ms and foreign keys on.
    // Raises DataBaseException when it cannot.
    explicit SqliteDatabase(const std::string& path);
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
        // Runs to the next row: true when there is one, false when done.
        bool step();
        // Runs a statement that yields no rows.
        void run();

        // Columns of the current row, numbered from 0.
        std::string columnText(int index) const;
        std::string columnBlob(int index) const;
        std::int64_t columnInt64(int index) const;
        bool columnIsNull(int index) const;

    private:
        friend class SqliteDatabase;
        Statement(SqliteDatabase& database, std::string_view sql);
        void check(int rc);

        SqliteDatabase* database_;
        std::unique_lock<std::recursive_mutex> lock_;
        sqlite3_stmt* statement_ = nullptr;
    };

    // A transaction on the handle: the outermost scope begins it (BEGIN
    // IMMEDIATE) and commits it; inner scopes join it. A scope left without
    // commit() rolls the whole transaction back when it is the outermost.
    class Transaction {
    public:
        explicit Transaction(SqliteDatabase& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        bool outermost() const { return outermost_; }
        void commit();

    private:
        SqliteDatabase& database_;
        std::unique_lock<std::recursive_mutex> lock_;
        bool outermost_ = false;
        bool done_ = false;
    };

    Statement prepare(std::string_view sql);
    // Runs statements without parameters (schema, transaction control).
    void execute(const char* sql);
    const std::string& path() const { return path_; }

    // Raises DataBaseException with the result code and the handle's message.
    [[noreturn]] void raiseError(int rc) const;

private:
    std::string path_;
    sqlite3* handle_ = nullptr;
    std::recursive_mutex mutex_;
    int transactionDepth_ = 0;  // guarded by mutex_
};

}  // namespace backend
