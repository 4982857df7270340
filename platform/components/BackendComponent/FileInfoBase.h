// A file infobase: the SQLite database <directory>/infobase.db with the
// seances, their settings storages and the infobase's own values. One object
// per directory in the process; connections share it.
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
    // Configuration version code of a new infobase.
    static constexpr std::uint32_t kDefaultConfigurationVersionCode = 217;

    // The infobase of a directory: the one already open in the process for
    // the same canonical path, else opened now, the database and its tables
    // created when missing. Raises InfoBaseException with code 7 when the
    // directory does not exist or is not a directory, DataBaseException when
    // the database cannot be opened.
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

    std::string directory_;
    std::string databasePath_;
    SqliteDatabase database_;  // schema and the infobase's own values
    std::atomic<bool> refreshPending_{false};
    std::atomic<std::uint32_t> configurationVersionCode_{kDefaultConfigurationVersionCode};
};

}  // namespace backend
