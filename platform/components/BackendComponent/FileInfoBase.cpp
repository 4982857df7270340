// The file infobase and the process-wide cache of open infobases.
#include "FileInfoBase.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "components/Backend.h"
#include "core/Logger.h"
#include "host/PlatformServices.h"

namespace backend {

namespace {

// Opens the infobase of a directory, sharing one object per canonical path, and fills a new
// database. open() resolves the path and, under the cache's mutex, returns the live object or
// constructs one; the constructor opens the database and createSchema() makes the tables in one
// transaction. When that transaction finds no stored version code, seed() reads and checks the
// JSON description and writes its users and code, so tables and seed are committed together or not
// at all. The version code lives both in the meta table and in an atomic, which readers use
// without a query.
constexpr const char* kLoggerName = "FileInfoBase";
constexpr std::int32_t kInfoBaseNotAvailable = 7;
constexpr const char* kConfigurationVersionName = "configuration_version";
// The largest configuration description read.
constexpr std::size_t kMaxConfigurationFileSize = 1024 * 1024;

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

// The result is the cache key: links, ".." and relative parts are resolved, so "bases/../bases/a"
// and "bases/a" name the same infobase. Both checks use the error-code overloads, so a failing
// lookup raises InfoBaseException rather than a filesystem exception.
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

// What a configuration description gives a new database.
struct ConfigurationSeed {
    std::uint32_t versionCode = FileInfoBase::kDefaultConfigurationVersionCode;
    std::vector<std::string> userNames;
    std::vector<bool> shownInList;  // per user: listed on the login page
};

[[noreturn]] void raiseUnusableConfiguration(const std::string& path, const std::string& fault) {
    const WString text = host::platformText("IDS_BACKEND_CONFIGURATION_MALFORMED",
                                            u"The configuration description \"%s\" cannot be used: %s");
    throw InfoBaseException(kInfoBaseNotAvailable,
                            host::substitute(text, {WString::fromUtf8(path), WString::fromUtf8(fault)}));
}

// A null member counts as missing: it raises when required and otherwise gives an empty string. An
// empty string that is present passes, so callers that need text test for it themselves; `where`
// prefixes the fault, as in "user 2: ".
std::string textMember(const nlohmann::json& object, const char* name, bool required, const std::string& path,
                       const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        if (required) raiseUnusableConfiguration(path, where + "the member \"" + name + "\" is missing");
        return {};
    }
    if (!it->is_string()) raiseUnusableConfiguration(path, where + "the member \"" + name + "\" must be a string");
    return it->get<std::string>();
}

// Stops at the first fault by raising, so a returned seed has passed every check. Unknown members
// of the root are ignored, while those of a user are refused.
ConfigurationSeed parseConfigurationSeed(const std::string& text, const std::string& path) {
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        raiseUnusableConfiguration(path, std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) raiseUnusableConfiguration(path, "it must be a JSON object");
    if (textMember(root, "name", true, path, {}).empty()) raiseUnusableConfiguration(path, "the name is empty");
    textMember(root, "synonym", false, path, {});

    ConfigurationSeed seed;
    const auto code = root.find("versionCode");
    // The member is required. The parser stores a whole number without a sign as unsigned, so -1,
    // 217.0 and "217" fail the second test; 4294967296 passes it and fails the third, which keeps
    // the cast below lossless.
    if (code == root.end() || !code->is_number_unsigned() ||
        code->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        raiseUnusableConfiguration(path, "the member \"versionCode\" must be a whole number from 0 to 4294967295");
    seed.versionCode = static_cast<std::uint32_t>(code->get<std::uint64_t>());

    const auto users = root.find("users");
    if (users == root.end() || users->is_null()) return seed;
    if (!users->is_array()) raiseUnusableConfiguration(path, "the member \"users\" must be an array of users");
    std::set<std::string> seen;
    for (const auto& user : *users) {
        const std::string where = "user " + std::to_string(seed.userNames.size() + 1) + ": ";
        if (!user.is_object()) raiseUnusableConfiguration(path, where + "a user must be a JSON object");
        // A user has a name and nothing else yet: no member can bring a secret into the infobase.
        for (const auto& [member, value] : user.items())
            if (member != "name" && member != "showInList")
                raiseUnusableConfiguration(path, where + "the member \"" + member + "\" is not known");
        bool shown = true;
        if (const auto flag = user.find("showInList"); flag != user.end()) {
            // A null is refused here, unlike a null text member; leaving the member out gives
            // true.
            if (!flag->is_boolean()) raiseUnusableConfiguration(path, where + "\"showInList\" must be true or false");
            shown = flag->get<bool>();
        }
        std::string name = textMember(user, "name", true, path, where);
        if (name.empty()) raiseUnusableConfiguration(path, where + "the name is empty");
        // insert() reports false for a name already in the set. Names compare byte by byte, so
        // "Anna" and "anna" are two users.
        if (!seen.insert(name).second) raiseUnusableConfiguration(path, where + "the name \"" + name + "\" is given twice");
        seed.userNames.push_back(std::move(name));
        seed.shownInList.push_back(shown);
    }
    return seed;
}

// The seed of the directory's configuration description; nullopt when it has none.
std::optional<ConfigurationSeed> readConfigurationSeed(const std::string& directory) {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(directory) / FileInfoBase::kConfigurationFileName;
    const std::string path = file.string();
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // Tested before the error code, because a missing file may set that too, and a directory
    // without a description is valid.
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (error) raiseUnusableConfiguration(path, error.message());
    if (!fs::is_regular_file(status)) raiseUnusableConfiguration(path, "it is not a regular file");
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit tells a full file from an oversized one: 1048576 bytes are
    // accepted, while a longer file yields 1048577 and is refused below without being read whole.
    std::string text(kMaxConfigurationFileSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends with both the fail and end-of-file bits set, which is
    // the normal case. A failure without end of file means that the open or the read failed.
    if (in.bad() || (!in && !in.eof())) raiseUnusableConfiguration(path, "it cannot be read");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxConfigurationFileSize) raiseUnusableConfiguration(path, "it is larger than 1 MiB");
    return parseConfigurationSeed(text, path);
}

}  // namespace

// The lock covers lookup and construction, so two threads opening one directory cannot build two
// objects for it.
std::shared_ptr<FileInfoBase> FileInfoBase::open(const std::string& directory) {
    const std::string canonical = canonicalDirectory(directory);
    InfoBaseCache& c = cache();
    std::lock_guard lock(c.mutex);
    // Drops entries whose infobase has gone, since nothing removes them at close.
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        it = it->second.expired() ? c.entries.erase(it) : std::next(it);
    }
    // operator[] adds an empty entry for a new path. If the constructor then throws, that entry
    // counts as expired and the next open() erases it.
    if (auto found = c.entries[canonical].lock()) return found;
    std::shared_ptr<FileInfoBase> infoBase(new FileInfoBase(canonical));
    c.entries[canonical] = infoBase;
    return infoBase;
}

// Members are initialised in declaration order, which this relies on: the directory gives the path
// and the path opens the database. An exception from createSchema() abandons the object and closes
// the handle.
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
    // Takes the write lock before looking for the version code. A second process opening the same
    // new database waits here, up to the busy timeout, then finds the code of the first and does
    // not seed again.
    SqliteDatabase::Transaction transaction(database_);
    database_.execute(
        "CREATE TABLE IF NOT EXISTS seances ("
        " id TEXT PRIMARY KEY, application TEXT, created INTEGER, closed INTEGER DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS settings ("
        " seance TEXT REFERENCES seances(id) ON DELETE CASCADE, name BLOB, kind TEXT, data BLOB,"
        " PRIMARY KEY(seance, name));"
        "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER);"
        "CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, shown INTEGER NOT NULL DEFAULT 1);");
    bool seeded = false;
    {
        auto select = database_.prepare("SELECT value FROM meta WHERE name = ?");
        select.bindText(1, kConfigurationVersionName);
        if (select.step()) {
            configurationVersionCode_.store(static_cast<std::uint32_t>(select.columnInt64(0)));
            seeded = true;
        }
    }
    if (!seeded) seed();
    transaction.commit();
}

// A database is new until it holds a configuration version code; a seed that
// fails rolls back with the schema's transaction, so the next open seeds again.
void FileInfoBase::seed() {
    // Without a description this is version code 217 and no users. A faulty description raises
    // here, before a row is written.
    const ConfigurationSeed given = readConfigurationSeed(directory_).value_or(ConfigurationSeed{});
    for (std::size_t i = 0; i < given.userNames.size(); ++i)
        database_.prepare("INSERT OR IGNORE INTO users(name, shown) VALUES(?, ?)")
            .bindText(1, given.userNames[i])
            .bindInt64(2, given.shownInList[i] ? 1 : 0)
            .run();
    // A plain INSERT is enough: createSchema() found no such row in this same transaction.
    database_.prepare("INSERT INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kConfigurationVersionName)
        .bindInt64(2, given.versionCode)
        .run();
    configurationVersionCode_.store(given.versionCode);

    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
    if (logger.isDebugEnabled()) {
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"seed"},
                                                {u"configurationVersion", WString::fromUtf8(std::to_string(given.versionCode))},
                                                {u"users", WString::fromUtf8(std::to_string(given.userNames.size()))}};
        logger.log(core::LogLevel::Debug, properties, 3, nullptr, __LINE__, __FILE__);
    }
}

void FileInfoBase::setConfigurationVersionCode(std::uint32_t code) {
    // Replaces the row first: a failed write raises before the atomic changes, so readers keep the
    // old code.
    database_.prepare("INSERT OR REPLACE INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kConfigurationVersionName)
        .bindInt64(2, code)
        .run();
    configurationVersionCode_.store(code);
}

}  // namespace backend
