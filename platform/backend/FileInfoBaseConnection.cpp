// The infobase context of a file infobase connection: seances attached per
// thread, settings storages, the infobase's refresh state and configuration
// version, and transactions.
#include "FileInfoBaseConnection.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "PendingSettingsWrites.h"
#include "SettingsStorage.h"
#include "components/Backend.h"
#include "core/Logger.h"
#include "coreqx/EvpDigest.h"
#include "coreqx/PlatformTexts.h"
#include "host/Application.h"
#include "host/Files.h"
#include "zorv/Request.h"

namespace backend {

namespace {

constexpr const char* kLoggerName = "FileInfoBaseConnection";
constexpr std::int32_t kUnknownSeance = 2;
// Names of the infobase's own values in the table meta.
constexpr const char* kInfoBaseIdName = "infobase_id";
constexpr const char* kDebuggingAllowedName = "debugging_allowed";

class RefreshStateSource final : public core::Counted<host::IRefreshStateSource> {
public:
    explicit RefreshStateSource(std::shared_ptr<FileInfoBase> infoBase) : infoBase_(std::move(infoBase)) {}
    bool isRefreshPending() override { return infoBase_->isRefreshPending(); }

private:
    std::shared_ptr<FileInfoBase> infoBase_;
};

// The seance id is a bearer token: the description and the log never show it.
[[noreturn]] void raiseUnknownSeance() {
    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
    if (logger.isDebugEnabled()) {
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"attachSeance"},
                                                {u"result", u"seance unknown or closed"}};
        logger.log(core::LogLevel::Debug, properties, 2, nullptr, __LINE__, __FILE__);
    }
    throw SeanceContextException(
        kUnknownSeance,
        core::platformText("IDS_BACKEND_SEANCE_UNKNOWN", u"The session is not known to the infobase or has ended"));
}

// The serials of the connections alive, for sweeping the threads' tables.
// Never destroyed: a connection may go away during the process's exit.
constexpr std::size_t kThreadEntriesBeforeSweep = 8;

std::mutex& liveConnectionsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::unordered_set<std::uint64_t>& liveConnections() {
    static auto* serials = new std::unordered_set<std::uint64_t>;
    return *serials;
}

std::uint64_t nextConnectionSerial() {
    static std::atomic<std::uint64_t> next{1};
    const std::uint64_t serial = next.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(liveConnectionsMutex());
    liveConnections().insert(serial);
    return serial;
}

// A UUID (version 8) made from the first 16 bytes of SHA-256 of the label and the text.
Guid digestUuid(std::string_view label, std::string_view text) {
    core::EvpDigest digest(EVP_sha256());
    digest.add(label.data(), label.size());
    digest.add("\n", 1);
    digest.add(text.data(), text.size());
    const std::array<std::uint8_t, 32> value = digest.value<32>();
    Guid id;
    std::copy_n(value.begin(), id.bytes.size(), id.bytes.begin());
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x80);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::int64_t secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ComPtr<FileInfoBaseConnection> FileInfoBaseConnection::create(std::shared_ptr<FileInfoBase> infoBase,
                                                               const WString& connectString) {
    return ComPtr<FileInfoBaseConnection>(new FileInfoBaseConnection(std::move(infoBase), connectString));
}

// The first connection to a new database gives the infobase its identifier;
// later ones read it.
FileInfoBaseConnection::FileInfoBaseConnection(std::shared_ptr<FileInfoBase> infoBase, const WString& connectString)
    : infoBase_(std::move(infoBase)),
      database_(infoBase_->databasePath(), &infoBase_->seanceCache()),
      connectString_(connectString),
      serial_(nextConnectionSerial()) {
    const auto readId = [this] {
        auto select = database_.prepare("SELECT value FROM meta WHERE name = ?");
        select.bindText(1, kInfoBaseIdName);
        return select.step() && core::from_string(std::string_view(select.columnText(0)), infoBaseId_);
    };
    if (readId()) return;
    // Another connection may give the id at the same time: the first one stays.
    database_.prepare("INSERT OR IGNORE INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kInfoBaseIdName)
        .bindGuid(2, core::create_UUID())
        .run();
    readId();
}

FileInfoBaseConnection::~FileInfoBaseConnection() {
    PendingSettingsWrites::connectionGone(this);
    std::lock_guard lock(liveConnectionsMutex());
    liveConnections().erase(serial_);
}

std::vector<FileInfoBaseConnection::ThreadEntry>& FileInfoBaseConnection::threadEntries() {
    thread_local std::vector<ThreadEntry> entries;
    return entries;
}

FileInfoBaseConnection::ThreadState FileInfoBaseConnection::threadState() {
    for (const ThreadEntry& entry : threadEntries())
        if (entry.connection == serial_) return entry.state;
    return {};
}

// A thread back at the defaults leaves no entry behind. An entry of a
// connection that went away while the thread was still in a seance is
// dropped when the table grows.
void FileInfoBaseConnection::updateThreadState(const std::function<void(ThreadState&)>& change) {
    std::vector<ThreadEntry>& entries = threadEntries();
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [this](const ThreadEntry& e) { return e.connection == serial_; });
    if (entry == entries.end()) {
        if (entries.size() >= kThreadEntriesBeforeSweep) {
            std::lock_guard lock(liveConnectionsMutex());
            std::erase_if(entries, [](const ThreadEntry& e) { return !liveConnections().contains(e.connection); });
        }
        entry = entries.insert(entries.end(), ThreadEntry{serial_, ThreadState{}, nullptr});
    }
    change(entry->state);
    if (entry->state.seance.isNull() && entry->state.requestState == 0 && !entry->pending) entries.erase(entry);
}

PendingSettingsWrites* FileInfoBaseConnection::pendingSettingsWrites(const Guid& seance, bool make) {
    std::vector<ThreadEntry>& entries = threadEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [this](const ThreadEntry& e) { return e.connection == serial_; });
    if (entry == entries.end() || entry->state.seance != seance || seance.isNull()) return nullptr;
    if (!make) return entry->pending.get();
    // Inside the thread's transaction a write is part of it, and what waited
    // goes first (runInTransaction commits it before it begins).
    if (database_.inTransactionOfThisThread()) {
        if (entry->pending) flushPendingSettingsWrites();
        return nullptr;
    }
    if (!entry->pending) entry->pending = PendingSettingsWrites::make(this, seance);
    return entry->pending.get();
}

// A list of a connection that went away was committed then and commits nothing.
void FileInfoBaseConnection::commitThreadsWaitingWrites() noexcept {
    for (const ThreadEntry& entry : threadEntries())
        if (entry.pending) entry.pending->flush();
}

void FileInfoBaseConnection::flushPendingSettingsWrites() noexcept {
    std::vector<ThreadEntry>& entries = threadEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [this](const ThreadEntry& e) { return e.connection == serial_; });
    if (entry == entries.end() || !entry->pending) return;
    const std::shared_ptr<PendingSettingsWrites> pending = std::move(entry->pending);
    pending->flush();
    PendingSettingsWrites::release(pending);
}

bool FileInfoBaseConnection::isOpenSeance(const Guid& seanceId) {
    const std::shared_ptr<const SeanceCache::Seance> seance = seanceRecord(seanceId);
    return seance && !seance->closed;
}

// The seance's state, application and user in one read, kept by the
// infobase's cache until the next write.
std::shared_ptr<const SeanceCache::Seance> FileInfoBaseConnection::seanceRecord(const Guid& seanceId) {
    SeanceCache& cache = infoBase_->seanceCache();
    if (std::shared_ptr<const SeanceCache::Seance> kept = cache.seance(seanceId)) return kept;
    const SeanceCache::Stamp stamp = cache.stamp(seanceId);
    auto select = database_.prepare(
        "SELECT seances.closed, seances.user_name IS NOT NULL, seances.language <> '', seances.application,"
        " users.name, users.full_name FROM seances LEFT JOIN users ON users.name = seances.user_name"
        " WHERE seances.id = ?");
    select.bindGuid(1, seanceId);
    if (!select.step()) return nullptr;
    auto record = std::make_shared<SeanceCache::Seance>();
    SeanceCache::Seance& seance = *record;
    seance.closed = select.columnInt64(0) != 0;
    seance.authenticated = select.columnText(1) == "1";
    seance.openedByLogin = select.columnText(2) == "1";
    seance.application = WString::fromUtf8(select.columnText(3));
    seance.hasUser = !select.columnIsNull(4);
    if (seance.hasUser) {
        seance.userName = WString::fromUtf8(select.columnText(4));
        seance.userFullName = WString::fromUtf8(select.columnText(5));
    }
    cache.keepSeance(seanceId, record, stamp);
    return record;
}

Guid FileInfoBaseConnection::currentSeanceId() { return threadState().seance; }

void FileInfoBaseConnection::attachSeance(const Guid& seanceId, bool, std::uint32_t) {
    flushPendingSettingsWrites();
    if (!seanceId.isNull() && !isOpenSeance(seanceId)) raiseUnknownSeance();
    updateThreadState([&](ThreadState& state) { state.seance = seanceId; });
}

void FileInfoBaseConnection::closeSeance() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return;
    flushPendingSettingsWrites();
    database_.prepare("UPDATE seances SET closed = 1 WHERE id = ?").bindGuid(1, seance).run();
    forgetSeanceObjects(seance);
    updateThreadState([](ThreadState& state) { state.seance = core::kNullGuid; });
}

ComPtr<host::ISettingsStorage> FileInfoBaseConnection::getSettingsStorage() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return nullptr;
    return createSettingsStorage(this, seance);
}

ComPtr<host::IRefreshStateSource> FileInfoBaseConnection::getRefreshStateSource() {
    return core::makeObject<RefreshStateSource, host::IRefreshStateSource>(infoBase_);
}

std::uint32_t FileInfoBaseConnection::getRequestState() { return threadState().requestState; }

void FileInfoBaseConnection::setRequestState(std::uint32_t state) {
    updateThreadState([state](ThreadState& s) { s.requestState = state; });
}

ComPtr<host::IConfigurationManager> FileInfoBaseConnection::getConfigurationManager() {
    return createConfigurationManager(infoBase_, infoBaseId_);
}

// The platform's data-object source, made by the current process on first use.
ComPtr<core::IUnknown> FileInfoBaseConnection::getKeboSource() {
    std::lock_guard lock(keboSourceMutex_);
    if (!keboSource_) keboSource_ = core::createObject<core::IUnknown>(host::IDataObjectFactory::clsid);
    return keboSource_;
}

// The process's registry of the seance: the same for every connection and request of it.
ComPtr<core::IUnknown> FileInfoBaseConnection::getContextObjectRegistry() {
    const Guid seance = currentSeanceId();
    auto* registries = core::queryService<host::IContextObjectRegistryService>();
    if (seance.isNull() || !registries) return nullptr;
    return ComPtr<core::IUnknown>(registries->getRegistry(seance).get());
}

void FileInfoBaseConnection::getLanguageSetting(WString& language) { language = u"en"; }

std::shared_ptr<const ApplicationConfiguration> FileInfoBaseConnection::getApplicationConfiguration() {
    return infoBase_->applicationConfiguration();
}

bool FileInfoBaseConnection::getRegionalSettings(host::RegionalSettings& settings) {
    const auto& regional = infoBase_->applicationConfiguration()->regionalSettings;
    if (regional) settings = *regional;
    return regional.has_value();
}

ComPtr<core::IUnknown> FileInfoBaseConnection::getCallable() { return nullptr; }

void FileInfoBaseConnection::setConnectionCallback(const std::function<void(core::IUnknown*)>& callback) {
    std::lock_guard lock(callbackMutex_);
    connectionCallback_ = callback;
}

bool FileInfoBaseConnection::hasConnectionCallback() {
    std::lock_guard lock(callbackMutex_);
    return static_cast<bool>(connectionCallback_);
}

WString FileInfoBaseConnection::getApplicationName() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return {};
    auto select = database_.prepare("SELECT application FROM seances WHERE id = ?");
    select.bindGuid(1, seance);
    return select.step() ? WString::fromUtf8(select.columnText(0)) : WString();
}

bool FileInfoBaseConnection::isDebuggingAllowed() {
    auto select = database_.prepare("SELECT value FROM meta WHERE name = ?");
    select.bindText(1, kDebuggingAllowedName);
    return select.step() && select.columnInt64(0) != 0;
}

void FileInfoBaseConnection::setDebuggingAllowed(bool allowed) {
    database_.prepare("INSERT OR REPLACE INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kDebuggingAllowedName)
        .bindInt64(2, allowed ? 1 : 0)
        .run();
}

WString FileInfoBaseConnection::getConnectString() { return connectString_; }

Guid FileInfoBaseConnection::getInfoBaseId() { return infoBaseId_; }

WString FileInfoBaseConnection::getInfoBaseName() {
    return WString::fromUtf8(std::filesystem::path(infoBase_->directory()).filename().string());
}

std::uint32_t FileInfoBaseConnection::getSeanceNumber() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return 0;
    auto select = database_.prepare("SELECT rowid FROM seances WHERE id = ?");
    select.bindGuid(1, seance);
    return select.step() ? static_cast<std::uint32_t>(select.columnInt64(0)) : 0;
}

ComPtr<core::IUnknown> FileInfoBaseConnection::getDebugAttachmentHost() { return nullptr; }

std::vector<WString> FileInfoBaseConnection::getUserNames() {
    std::vector<WString> names;
    auto select = database_.prepare("SELECT name FROM users WHERE shown = 1 ORDER BY rowid");
    while (select.step()) names.push_back(WString::fromUtf8(select.columnText(0)));
    return names;
}

// A seance is a session of a user once its login has authenticated one. A
// seance that a login opened (it records the client's language) is no
// session while its login is unfinished: no user yet, or a second factor
// still pending. A seance made directly (createSeance) is one from the start.
bool FileInfoBaseConnection::getContextInfo(host::ContextInfoRecord& record) {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return false;
    const std::shared_ptr<const SeanceCache::Seance> found = seanceRecord(seance);
    if (!found) return false;
    if (found->openedByLogin && !found->authenticated) return false;
    record.id1 = seance;
    record.text3 = found->application;
    if (found->hasUser) {
        record.text1 = found->userName;
        record.text2 = found->userFullName;
    }
    // The user's context: one identifier per role, and a digest of the
    // sorted role names, so that users of other roles get other tags.
    std::string roleNames;
    record.ids.clear();
    for (const WString& role : seanceUserRoles()) {
        roleNames += role.toUtf8() + "\n";
        record.ids.push_back(digestUuid("role", role.toUtf8()));
    }
    record.id3 = digestUuid("roles", roleNames);
    return true;
}

Guid FileInfoBaseConnection::createSeance(const WString& applicationName) {
    const Guid seance = core::create_UUID();
    database_.prepare("INSERT INTO seances(id, application, created, closed) VALUES(?, ?, ?, 0)")
        .bindGuid(1, seance)
        .bindText(2, applicationName.toUtf8())
        .bindInt64(3, secondsSinceEpoch())
        .run();
    return seance;
}

void FileInfoBaseConnection::runInTransaction(const std::function<void()>& work) {
    flushPendingSettingsWrites();
    SqliteDatabase::Transaction transaction(database_);
    work();
    if (transaction.outermost()) {
        auto* service = core::queryService<zorv::IInfoBaseContextService>();
        if (zorv::IInfoBaseContextEvents* events = service ? service->current() : nullptr) {
            events->notifyBeforeCommitTransaction(this, true);
        }
    }
    transaction.commit();
}

}  // namespace backend
