// A file infobase: the SQLite database <directory>/infobase.db with the
// seances, their settings storages and the infobase's own values. One object
// per directory in the process; connections share it. A new database is
// seeded from the configuration description <directory>/configuration.json
// when the directory has one; the application part of that description
// (about texts and types, with the files it names beside itself) is read
// each time the infobase opens, and the infobase files it names that the
// database lacks are stored then.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ApplicationConfigurationReader.h"
#include "CompiledModuleCache.h"
#include "LoginThrottle.h"
#include "SeanceCache.h"
#include "SqliteDatabase.h"
#include "components/FileInfoBaseServices.h"
#include "core/Component.h"
#include "host/SeancePool.h"
#include "tova/tova.h"

namespace backend {

// The time an infobase's logins go by.
using AuthenticationClock = std::function<std::chrono::system_clock::time_point()>;

class FileInfoBase : public tova::Allocated {
public:
    // File name of the database inside the infobase directory.
    static constexpr const char* kDatabaseFileName = "infobase.db";
    // File name of the configuration description inside the infobase directory.
    static constexpr const char* kConfigurationFileName = backend::kConfigurationFileName;
    // Configuration version code of a new infobase without a configuration description.
    static constexpr std::uint32_t kDefaultConfigurationVersionCode = 217;

    // The infobase of a directory: the one already open in the process for
    // the same canonical path, else opened now, the database and its tables
    // created when missing. Raises InfoBaseException with code 7 when the
    // directory does not exist or is not a directory, when the configuration
    // description is unreadable or its application part malformed, or when a
    // new database is to be seeded from a malformed description (nothing is
    // seeded then, and the next open tries again); DataBaseException when the
    // database cannot be opened.
    static std::shared_ptr<FileInfoBase> open(const std::string& directory);

    // The configuration, among those of the infobases open in the process,
    // that has a type of the id; null when none has.
    static std::shared_ptr<const ApplicationConfiguration> configurationOfType(const Guid& typeId);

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

    // The application part of the configuration description as it was when
    // the infobase opened (without a description: no texts and no types).
    const std::shared_ptr<const ApplicationConfiguration>& applicationConfiguration() const { return application_; }

    // The configuration's common modules built for the server.
    CompiledModuleCache& compiledModules() { return *compiledModules_; }

    // Seances by id, for the seance pool (FileInfoBasePool.cpp): how many
    // are open (issued and not closed), and closing one; false when the
    // infobase has no such open seance.
    std::uint64_t openSeanceCount();
    bool closeSeance(const Guid& seanceId);

    // The time of the infobase's logins (their locks and the steps of the
    // one-time passwords): the system clock's, or that of the clock set.
    std::chrono::system_clock::time_point authenticationTime();
    // An empty clock gives the system clock back.
    void setAuthenticationClock(AuthenticationClock clock);
    // The failed password checks of the infobase's logins.
    LoginThrottle& loginThrottle() { return loginThrottle_; }
    // What requests in seances read, kept in memory; every handle of the
    // infobase tells it of its writes.
    SeanceCache& seanceCache() { return seanceCache_; }

private:
    // Lists the infobase, while it lives, among those whose seances the
    // seance pool closes.
    class PoolListing {
    public:
        explicit PoolListing(FileInfoBase* infoBase);
        ~PoolListing();
        PoolListing(const PoolListing&) = delete;
        PoolListing& operator=(const PoolListing&) = delete;

    private:
        FileInfoBase* infoBase_;
    };

    explicit FileInfoBase(std::string directory);
    void createSchema(const std::optional<std::string>& description);
    // Stores the configuration version code and the seed users of a database
    // that has none yet, from the description's text when there is one;
    // inside createSchema's transaction.
    void seed(const std::optional<std::string>& description);

    std::string directory_;
    std::string databasePath_;
    SeanceCache seanceCache_;  // before the handles that tell it of their writes
    SqliteDatabase database_;  // schema and the infobase's own values
    std::shared_ptr<const ApplicationConfiguration> application_;
    std::unique_ptr<CompiledModuleCache> compiledModules_;  // of application_
    std::atomic<bool> refreshPending_{false};
    std::atomic<std::uint32_t> configurationVersionCode_{kDefaultConfigurationVersionCode};
    std::mutex clockMutex_;
    AuthenticationClock clock_;  // guarded by clockMutex_
    LoginThrottle loginThrottle_;
    PoolListing poolListing_{this};  // last: unlisted before the database closes
};

// What the seance pool holds (for tests and diagnostics).
struct ISeancePoolReports : core::IUnknown {
    static constexpr Guid iid = core::guid("3E9B5C14-7A2D-4F86-B0C1-58D2E6A4F937");
    // Seances of every key: being opened, in use or free.
    virtual std::size_t pooledCount() = 0;
    virtual std::size_t freeCount() = 0;
    // Closes the free seances idle longer than their lifetime now.
    virtual void closeIdleSeances() = 0;
};

// The time the seance pool measures idle seances by.
using SeancePoolClock = std::function<std::chrono::steady_clock::time_point()>;
// The seance pool of the file infobases open in the process, as the host
// publishes it (host::ISeancePool, also answering ISeancePoolReports).
// Without a clock it uses the steady clock.
core::ComPtr<host::ISeancePool> createSeancePool(SeancePoolClock clock = {});
// The same by class id (host::ISeancePool::clsid), with the steady clock.
core::Result createSeancePoolInstance(core::IUnknown* outer, const Guid& iid, void** out);

}  // namespace backend
