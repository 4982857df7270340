// The file infobase and the process-wide cache of open infobases.
#include "FileInfoBase.h"

#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "FileInfoBaseConnection.h"
#include "FileInfoBaseUsers.h"
#include "components/Backend.h"
#include "core/Logger.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

constexpr const char* kLoggerName = "FileInfoBase";
// The code carried by the exception for a missing directory and for a location that is not a
// directory.
constexpr std::int32_t kInfoBaseNotAvailable = 7;
constexpr const char* kConfigurationVersionName = "configuration_version";

// The infobases open in the process by canonical directory. Entries are weak:
// an infobase closes when its last connection goes.
// Shared: every request asks it for the configuration of a type.
struct InfoBaseCache {
    // open holds it exclusively, as it changes the entries; configurationOfType only reads them
    // and shares it.
    std::shared_mutex mutex;
    std::map<std::string, std::weak_ptr<FileInfoBase>> entries;
};

InfoBaseCache& cache() {
    static auto* instance = new InfoBaseCache;  // outlives every infobase at exit
    return *instance;
}

[[noreturn]] void raiseNotAvailable(const char* key, std::u16string_view fallback, const std::string& directory) {
    const WString text = core::platformText(key, fallback);
    throw InfoBaseException(kInfoBaseNotAvailable, core::substitute(text, {WString::fromUtf8(directory)}));
}

std::string canonicalDirectory(const std::string& directory) {
    namespace fs = std::filesystem;
    // The error code keeps the filesystem calls from throwing their own exceptions, so that
    // callers see an InfoBaseException instead.
    std::error_code error;
    // Resolves symbolic links and dot segments, so different spellings of one directory give the
    // same cache key and share one infobase.
    const fs::path path = fs::canonical(fs::path(directory), error);  // relative to the current directory
    if (error) {
        raiseNotAvailable("IDS_BACKEND_DIRECTORY_MISSING", u"The infobase directory \"%s\" does not exist", directory);
    }
    if (!fs::is_directory(path, error)) {
        raiseNotAvailable("IDS_BACKEND_NOT_A_DIRECTORY", u"The infobase location \"%s\" is not a directory", directory);
    }
    return path.string();
}

// What a configuration description gives a new database.
struct ConfigurationSeed {
    // This default reaches the database only when the directory has no description; a description
    // has to give its own code.
    std::uint32_t versionCode = FileInfoBase::kDefaultConfigurationVersionCode;
    AuthenticationSeed authentication;  // the users and the compatibility value
};

std::string textMember(const nlohmann::json& object, const char* name, bool required, const std::string& path,
                       const std::string& where) {
    const auto it = object.find(name);
    // A member set to null counts as missing: an error when required, else an empty string.
    if (it == object.end() || it->is_null()) {
        if (required) raiseUnusableConfiguration(path, where + "the member \"" + name + "\" is missing");
        return {};
    }
    if (!it->is_string()) raiseUnusableConfiguration(path, where + "the member \"" + name + "\" must be a string");
    return it->get<std::string>();
}

ConfigurationSeed parseConfigurationSeed(const std::string& text, const std::string& path) {
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The parser's exception is turned into the same error as the other faults of the
        // description, with the file's path.
        raiseUnusableConfiguration(path, std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) raiseUnusableConfiguration(path, "it must be a JSON object");
    // A required member may still be an empty string, so the name needs this second test.
    if (textMember(root, "name", true, path, {}).empty()) raiseUnusableConfiguration(path, "the name is empty");
    // Called only for its check: a synonym that is not a string is refused, and the text is
    // dropped.
    textMember(root, "synonym", false, path, {});

    ConfigurationSeed seed;
    const auto code = root.find("versionCode");
    // The type is tested before the value is read. The JSON parser keeps -1 as a signed number and
    // 1.0 as a floating one, so both are refused, as is 4294967296, one above the range.
    if (code == root.end() || !code->is_number_unsigned() ||
        code->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        raiseUnusableConfiguration(path, "the member \"versionCode\" must be a whole number from 0 to 4294967295");
    seed.versionCode = static_cast<std::uint32_t>(code->get<std::uint64_t>());

    seed.authentication = parseAuthenticationSeed(root, path);
    return seed;
}

std::string configurationPath(const std::string& directory) {
    return (std::filesystem::path(directory) / FileInfoBase::kConfigurationFileName).string();
}

// The text of the directory's configuration description; nullopt when it has none.
std::optional<std::string> readConfigurationText(const std::string& directory) {
    const std::string path = configurationPath(directory);
    return readDescriptionFile(path, path, "it");
}

}  // namespace

std::shared_ptr<FileInfoBase> FileInfoBase::open(const std::string& directory) {
    const std::string canonical = canonicalDirectory(directory);
    InfoBaseCache& c = cache();
    // Held until the new infobase is in the cache, so two threads opening one directory get the
    // same object. The constructor runs under this lock and must not call open or
    // configurationOfType, which would wait for it.
    std::lock_guard lock(c.mutex);
    // Entries of closed infobases are dropped at each open, which keeps the map from growing with
    // every directory ever used.
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        it = it->second.expired() ? c.entries.erase(it) : std::next(it);
    }
    // The subscript adds an empty entry for a new directory. If the constructor below throws, that
    // entry stays behind but counts as expired, and the next open removes it.
    if (auto found = c.entries[canonical].lock()) return found;
    std::shared_ptr<FileInfoBase> infoBase(new FileInfoBase(canonical));
    c.entries[canonical] = infoBase;
    return infoBase;
}

std::shared_ptr<const ApplicationConfiguration> FileInfoBase::configurationOfType(const Guid& typeId) {
    InfoBaseCache& c = cache();
    std::shared_lock lock(c.mutex);
    // Goes through the infobases in the order of their directory paths and takes the first that
    // knows the type. Closed ones are skipped, not erased, since a shared lock does not allow
    // changes. The pointer returned keeps the configuration alive even if its infobase closes.
    for (const auto& [directory, entry] : c.entries)
        if (const std::shared_ptr<FileInfoBase> infoBase = entry.lock())
            if (infoBase->application_->findType(typeId)) return infoBase->application_;
    return nullptr;
}

FileInfoBase::FileInfoBase(std::string directory)
    : directory_(std::move(directory)),
      databasePath_((std::filesystem::path(directory_) / kDatabaseFileName).string()),
      database_(databasePath_, &seanceCache_) {
    // Read once, so the application configuration and the database seed come from the same text
    // even if the file changes meanwhile.
    const std::optional<std::string> description = readConfigurationText(directory_);
    application_ = description ? parseApplicationConfiguration(*description, configurationPath(directory_))
                               : ApplicationConfiguration::empty();
    // Must follow the parsing above: the module cache takes its own pointer to the configuration
    // here, and createSchema uses application_ for its tables.
    compiledModules_ = std::make_unique<CompiledModuleCache>(application_);
    createSchema(description);
    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
    if (logger.isDebugEnabled()) {
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"open"},
                                                {u"database", WString::fromUtf8(databasePath_)}};
        // The 2 is the number of entries in properties and has to change with them.
        logger.log(core::LogLevel::Debug, properties, 2, nullptr, __LINE__, __FILE__);
    }
}

FileInfoBase::~FileInfoBase() = default;

void FileInfoBase::createSchema(const std::optional<std::string>& description) {
    SqliteDatabase::Transaction transaction(database_);
    // Runs at every open, not just the first; IF NOT EXISTS leaves the tables of an existing
    // database as they are.
    database_.execute(
        "CREATE TABLE IF NOT EXISTS seances ("
        " id TEXT PRIMARY KEY, application TEXT, created INTEGER, closed INTEGER DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS settings ("
        " seance TEXT REFERENCES seances(id) ON DELETE CASCADE, name BLOB, kind TEXT, data BLOB,"
        " PRIMARY KEY(seance, name)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER);"
        "CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, shown INTEGER NOT NULL DEFAULT 1);");
    createUserSettingsSchema(database_);
    createFunctionalOptionsSchema(database_, *application_);
    createInfoBaseFilesSchema(database_, *application_);
    createCatalogsSchema(database_, *application_);
    // The answer is kept until the version code has been looked up, because a new database gets
    // its users from seed and must not be filled twice.
    const bool usersUpgraded = upgradeAuthenticationSchema(database_);
    bool seeded = false;
    {
        auto select = database_.prepare("SELECT value FROM meta WHERE name = ?");
        select.bindText(1, kConfigurationVersionName);
        if (select.step()) {
            // The column holds 64 bits and was written from a 32-bit unsigned code, so the cast
            // gives back even 4294967295 unchanged.
            configurationVersionCode_.store(static_cast<std::uint32_t>(select.columnInt64(0)));
            seeded = true;
        }
    }
    if (!seeded) {
        // Only a new database takes the version code from the description: changing versionCode
        // there later has no effect on a database that already holds one.
        seed(description);
    } else if (usersUpgraded && description) {
        // A database made before users had sign-in data gets it from the description.
        storeAuthenticationSeed(database_,
                                parseConfigurationSeed(*description, configurationPath(directory_)).authentication);
    }
    transaction.commit();
}

// A database is new until it holds a configuration version code; a seed that
// fails rolls back with the schema's transaction, so the next open seeds again.
void FileInfoBase::seed(const std::optional<std::string>& description) {
    const ConfigurationSeed given =
        description ? parseConfigurationSeed(*description, configurationPath(directory_)) : ConfigurationSeed{};
    storeAuthenticationSeed(database_, given.authentication);
    // A plain INSERT, unlike in setConfigurationVersionCode: name is the primary key, so seeding a
    // database that already has a code is refused instead of overwriting it.
    database_.prepare("INSERT INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kConfigurationVersionName)
        .bindInt64(2, given.versionCode)
        .run();
    // Set before the caller commits, which is harmless: seed runs inside the constructor, and if
    // the commit throws, no infobase comes into being.
    configurationVersionCode_.store(given.versionCode);

    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
    if (logger.isDebugEnabled()) {
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"seed"},
                                                {u"configurationVersion", WString::fromUtf8(std::to_string(given.versionCode))},
                                                {u"users", WString::fromUtf8(std::to_string(given.authentication.users.size()))}};
        logger.log(core::LogLevel::Debug, properties, 3, nullptr, __LINE__, __FILE__);
    }
}

std::chrono::system_clock::time_point FileInfoBase::authenticationTime() {
    std::lock_guard lock(clockMutex_);
    // The clock is called with the mutex held, so another thread cannot replace it during the
    // call; with none set, the system time is used.
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

void FileInfoBase::setAuthenticationClock(AuthenticationClock clock) {
    std::lock_guard lock(clockMutex_);
    // Passing an empty clock brings back the system time.
    clock_ = std::move(clock);
}

void FileInfoBase::setConfigurationVersionCode(std::uint32_t code) {
    // The database is written first: if that throws, the code in memory still agrees with the
    // stored one.
    database_.prepare("INSERT OR REPLACE INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kConfigurationVersionName)
        .bindInt64(2, code)
        .run();
    configurationVersionCode_.store(code);
}

}  // namespace backend
