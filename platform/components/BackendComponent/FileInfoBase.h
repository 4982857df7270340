// A file infobase: the SQLite database <directory>/infobase.db with the
// seances, their settings storages and the infobase's own values. One object
// per directory in the process; connections share it. A new database is
// seeded from the configuration description <directory>/configuration.json
// when the directory has one.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "SqliteDatabase.h"
#include "tova/tova.h"

namespace backend {

class FileInfoBase : public tova::Allocated {
public:
    // File name of the database inside the infobase directory.
    static constexpr const char* kDatabaseFileName = "infobase.db";
    // File name of the configuration description inside the infobase directory.
    static constexpr const char* kConfigurationFileName = "configuration.json";
    // Configuration version code of a new infobase without a configuration description.
    static constexpr std::uint32_t kDefaultConfigurationVersionCode = 217;

    // The infobase of a directory: the one already open in the process for
    // the same canonical path, else opened now, the database and its tables
    // created when missing. Raises InfoBaseException with code 7 when the
    // directory does not exist or is not a directory, or when a new database
    // is to be seeded from a configuration description that is unreadable or
    // malformed (nothing is seeded then, and the next open tries again);
    // DataBaseException when the database cannot be opened.
    static std::shared_ptr<FileInfoBase> open(const std::string& directory);

    ~FileInfoBase();
    FileInfoBase(const FileInfoBase&) = delete;
    FileInfoBase& operator=(const FileInfoBase&) = delete;

    // The canonical directory and the database file's path.
    const std::string& directory() const { return directory_; }
    const std::string& databasePath() const { return databasePath_; }

    // Whether the clients of the infobase should refresh (set by tests and
    // the host when the configuration changes).
    bool isRefreshPending() const { return refreshPending_.load(); }
    void setRefreshPending(bool pending) { refreshPending_.store(pending); }

    // The stored configuration version code.
    std::uint32_t configurationVersionCode() const { return configurationVersionCode_.load(); }
    void setConfigurationVersionCode(std::uint32_t code);

private:
    explicit FileInfoBase(std::string directory);
    void createSchema();
    // Stores the configuration version code and the seed users of a database
    // that has none yet; inside createSchema's transaction.
    void seed();

    std::string directory_;
    std::string databasePath_;
    SqliteDatabase database_;  // schema and the infobase's own values
    std::atomic<bool> refreshPending_{false};
    std::atomic<std::uint32_t> configurationVersionCode_{kDefaultConfigurationVersionCode};
};

}  // namespace backend
