// The file infobase and the process-wide cache of open infobases.
#include "FileInfoBase.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "components/Backend.h"
#include "core/Logger.h"
#include "host/PlatformServices.h"

namespace backend {

namespace {

constexpr const char* kLoggerName = "FileInfoBase";
constexpr std::int32_t kInfoBaseNotAvailable = 7;
constexpr const char* kConfigurationVersionName = "configuration_version";

// The infobases open in the process by canonical directory. Entries are weak:
// an infobase closes when its last connection goes.
struct InfoBaseCache {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<FileInfoBase>> entries;
};

InfoBaseCache& cache() {
    static auto* instance = new InfoBaseCache;  // outlives every infobase at exit
    return *instance;
}

[[noreturn]] void raiseNotAvailable(const char* key, std::u16string_view fallback, const std::string& directory) {
    const WString text = host::platformText(key, fallback);
    throw InfoBaseException(kInfoBaseNotAvailable, host::substitute(text, {WString::fromUtf8(directory)}));
}

std::string canonicalDirectory(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = fs::canonical(fs::path(directory), error);  // relative to the current directory
    if (error) {
        raiseNotAvailable("IDS_BACKEND_DIRECTORY_MISSING", u"The infobase directory \"%s\" does not exist", directory);
    }
    if (!fs::is_directory(path, error)) {
        raiseNotAvailable("IDS_BACKEND_NOT_A_DIRECTORY", u"The infobase location \"%s\" is not a directory", directory);
    }
    return path.string();
}

}  // namespace

std::shared_ptr<FileInfoBase> FileInfoBase::open(const std::string& directory) {
    const std::string canonical = canonicalDirectory(directory);
    InfoBaseCache& c = cache();
    std::lock_guard lock(c.mutex);
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        it = it->second.expired() ? c.entries.erase(it) : std::next(it);
    }
    if (auto found = c.entries[canonical].lock()) return found;
    std::shared_ptr<FileInfoBase> infoBase(new FileInfoBase(canonical));
    c.entries[canonical] = infoBase;
    return infoBase;
}

FileInfoBase::FileInfoBase(std::string directory)
    : directory_(std::move(directory)),
      databasePath_((std::filesystem::path(directory_) / kDatabaseFileName).string()),
      database_(databasePath_) {
    createSchema();
    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
    if (logger.isDebugEnabled()) {
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"open"},
                                                {u"database", WString::fromUtf8(databasePath_)}};
        logger.log(core::LogLevel::Debug, properties, 2, nullptr, __LINE__, __FILE__);
    }
}

FileInfoBase::~FileInfoBase() = default;

void FileInfoBase::createSchema() {
    SqliteDatabase::Transaction transaction(database_);
    database_.execute(
        "CREATE TABLE IF NOT EXISTS seances ("
        " id TEXT PRIMARY KEY, application TEXT, created INTEGER, closed INTEGER DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS settings ("
        " seance TEXT REFERENCES seances(id) ON DELETE CASCADE, name BLOB, kind TEXT, data BLOB,"
        " PRIMARY KEY(seance, name));"
        "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER);");
    database_.prepare("INSERT OR IGNORE INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kConfigurationVersionName)
        .bindInt64(2, kDefaultConfigurationVersionCode)
        .run();
    {
        auto select = database_.prepare("SELECT value FROM meta WHERE name = ?");
        select.bindText(1, kConfigurationVersionName);
        if (select.step()) configurationVersionCode_.store(static_cast<std::uint32_t>(select.columnInt64(0)));
    }
    transaction.commit();
}

void FileInfoBase::setConfigurationVersionCode(std::uint32_t code) {
    database_.prepare("INSERT OR REPLACE INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kConfigurationVersionName)
        .bindInt64(2, code)
        .run();
    configurationVersionCode_.store(code);
}

}  // namespace backend
