// The seance pool of the file infobases open in the process: seances shared
// by the requests of published services under equal keys. For each key the
// pool holds at most its size of seances (being opened, in use or free); a
// request waits up to its timeout for one to become free; a free seance left
// unused longer than its lifetime is closed. Seances are closed in whichever
// open infobase issued them, outside the pool's lock.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "FileInfoBase.h"
#include "FileInfoBaseConnection.h"
#include "SettingsStorage.h"
#include "core/Logger.h"
#include "coreqx/Counted.h"
#include "host/SeancePool.h"

namespace backend {

namespace {

constexpr const char* kLoggerName = "FileInfoBasePool";
// The longest wait for a free seance, whatever the settings ask.
constexpr std::uint64_t kMaxWaitSeconds = 3600;

using Clock = std::chrono::steady_clock;

// The infobases whose seances the pool can close.
struct Listing {
    std::mutex mutex;
    std::vector<FileInfoBase*> infoBases;
};

Listing& listing() {
    static auto* instance = new Listing;  // outlives every infobase at exit
    return *instance;
}

// The seance id is a bearer token: the log never shows it.
void logCloseFailure(const core::Exception& e) {
    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
    if (!logger.isEnabled(core::LogLevel::Warning)) return;
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"closeSeance"},
                                            {u"result", e.description()}};
    logger.log(core::LogLevel::Warning, properties, 2, nullptr, __LINE__, __FILE__);
}

// Closes the seance in the open infobase that issued it.
void closeIssuedSeance(const Guid& seanceId) {
    Listing& l = listing();
    std::lock_guard lock(l.mutex);
    for (FileInfoBase* infoBase : l.infoBases) {
        try {
            if (infoBase->closeSeance(seanceId)) return;
        } catch (const core::Exception& e) {
            logCloseFailure(e);
        }
    }
}

void closeIssuedSeances(const std::vector<Guid>& seances) {
    for (const Guid& id : seances) closeIssuedSeance(id);
}

struct KeyLess {
    bool operator()(const host::SeancePoolKey& a, const host::SeancePoolKey& b) const {
        return std::tie(a.settingsKey, a.user, a.password, a.zone, a.safeSession) <
               std::tie(b.settingsKey, b.user, b.password, b.zone, b.safeSession);
    }
};

class SeancePool final : public core::Counted<host::ISeancePool, ISeancePoolReports> {
public:
    explicit SeancePool(SeancePoolClock clock = {}) : clock_(clock ? std::move(clock) : SeancePoolClock(&Clock::now)) {}

    // The process ends: the free seances end with it.
    ~SeancePool() override {
        std::vector<Guid> free;
        for (auto& [key, group] : groups_)
            for (const Seance& s : group.seances)
                if (s.state == State::Free) free.push_back(s.id);
        closeIssuedSeances(free);
    }

    std::uint32_t acquire(const host::SeancePoolKey& key, const Guid&, WString&, std::uint8_t flag,
                          host::SeanceReuseSettings& settings, Guid& seanceId) override {
        std::vector<Guid> expired;
        std::uint32_t answer = kAcquireTimedOut;
        {
            std::unique_lock lock(mutex_);
            expired = takeExpired();
            auto entry = groups_.try_emplace(key).first;
            Group& group = entry->second;
            group.size = std::max<std::uint64_t>(settings.poolValue1, 1);
            group.lifetime = std::chrono::seconds(std::min<std::uint64_t>(settings.lifetime, kMaxLifetimeSeconds));
            const auto deadline = Clock::now() + std::chrono::seconds(std::min(settings.poolValue2, kMaxWaitSeconds));
            ++group.waiters;
            for (;;) {
                if (Seance* free = group.findFree()) {
                    free->state = State::Busy;
                    seanceId = free->id;
                    answer = kAcquireUseSeance;
                    break;
                }
                // A service that chooses itself opens its own seance rather than wait.
                if (flag == 1) {
                    seanceId = core::kNullGuid;
                    answer = kAcquireLeftToCaller;
                    break;
                }
                if (group.seances.size() < group.size) {
                    // Reserved under the id the new seance is to be opened with.
                    seanceId = core::create_UUID();
                    group.seances.push_back(Seance{seanceId, State::Opening, {}});
                    answer = kAcquireOpenSeance;
                    break;
                }
                if (!changed_.wait_until(lock, deadline,
                                         [&] { return group.findFree() || group.seances.size() < group.size; })) {
                    seanceId = core::kNullGuid;
                    answer = kAcquireTimedOut;
                    break;
                }
            }
            --group.waiters;
            dropIfUnused(entry);
        }
        closeIssuedSeances(expired);
        return answer;
    }

    void remove(const host::SeancePoolKey& key, const Guid& seanceId) override {
        std::lock_guard lock(mutex_);
        auto entry = groups_.find(key);
        if (entry == groups_.end()) return;
        if (entry->second.erase(seanceId)) changed_.notify_all();
        dropIfUnused(entry);
    }

    void close(const host::SeancePoolKey& key, const Guid& seanceId) override {
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            auto entry = groups_.find(key);
            if (entry == groups_.end()) return;
            found = entry->second.erase(seanceId);
            if (found) changed_.notify_all();
            dropIfUnused(entry);
        }
        // Only a seance of the key: a request never closes the seances of other credentials.
        if (found) closeIssuedSeance(seanceId);
    }

    void put(const host::SeancePoolKey& key, const Guid& seanceId, std::uint32_t flag) override {
        if (seanceId.isNull()) return;
        std::vector<Guid> toClose;
        {
            std::lock_guard lock(mutex_);
            toClose = takeExpired();
            auto entry = groups_.try_emplace(key).first;
            Group& group = entry->second;
            Seance* seance = group.find(seanceId);
            if (!seance) {
                // A seance the service opened itself joins the pool.
                group.seances.push_back(Seance{seanceId, State::Busy, {}});
                seance = &group.seances.back();
            }
            if (flag == 0) {
                seance->state = State::Busy;
            } else if (group.seances.size() > group.size) {
                // More seances than the pool keeps for the key: this one ends.
                group.erase(seanceId);
                toClose.push_back(seanceId);
            } else {
                seance->state = State::Free;
                seance->idleSince = clock_();
            }
            changed_.notify_all();
            dropIfUnused(entry);
        }
        closeIssuedSeances(toClose);
    }

    // ISeancePoolReports
    std::size_t pooledCount() override {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [key, group] : groups_) n += group.seances.size();
        return n;
    }
    std::size_t freeCount() override {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [key, group] : groups_)
            n += static_cast<std::size_t>(std::count_if(group.seances.begin(), group.seances.end(),
                                                        [](const Seance& s) { return s.state == State::Free; }));
        return n;
    }
    void closeIdleSeances() override {
        std::vector<Guid> expired;
        {
            std::lock_guard lock(mutex_);
            expired = takeExpired();
        }
        closeIssuedSeances(expired);
    }

private:
    // The pool answers the second id of the service as well.
    void* findExtra(const Guid& iid) override {
        return iid == host::ISeancePool::iid2 ? static_cast<host::ISeancePool*>(this) : nullptr;
    }

    static constexpr std::uint64_t kMaxLifetimeSeconds = 100ull * 365 * 24 * 3600;

    enum class State { Opening, Busy, Free };
    struct Seance {
        Guid id;
        State state;
        Clock::time_point idleSince;
    };
    struct Group {
        std::vector<Seance> seances;
        std::uint64_t size = 5;
        std::chrono::seconds lifetime{20};
        std::size_t waiters = 0;

        Seance* find(const Guid& id) {
            auto it = std::find_if(seances.begin(), seances.end(), [&](const Seance& s) { return s.id == id; });
            return it == seances.end() ? nullptr : &*it;
        }
        Seance* findFree() {
            auto it = std::find_if(seances.begin(), seances.end(), [](const Seance& s) { return s.state == State::Free; });
            return it == seances.end() ? nullptr : &*it;
        }
        bool erase(const Guid& id) {
            return std::erase_if(seances, [&](const Seance& s) { return s.id == id; }) != 0;
        }
    };
    using Groups = std::map<host::SeancePoolKey, Group, KeyLess>;

    // Takes the free seances idle longer than their lifetime out of the pool (under the lock).
    std::vector<Guid> takeExpired() {
        std::vector<Guid> expired;
        const Clock::time_point now = clock_();
        for (auto entry = groups_.begin(); entry != groups_.end();) {
            Group& group = entry->second;
            std::erase_if(group.seances, [&](const Seance& s) {
                const bool idle = s.state == State::Free && now - s.idleSince > group.lifetime;
                if (idle) expired.push_back(s.id);
                return idle;
            });
            entry = group.seances.empty() && group.waiters == 0 ? groups_.erase(entry) : std::next(entry);
        }
        if (!expired.empty()) changed_.notify_all();
        return expired;
    }

    void dropIfUnused(Groups::iterator entry) {
        if (entry->second.seances.empty() && entry->second.waiters == 0) groups_.erase(entry);
    }

    const SeancePoolClock clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Groups groups_;
};

}  // namespace

core::ComPtr<host::ISeancePool> createSeancePool(SeancePoolClock clock) {
    return core::makeObject<SeancePool, host::ISeancePool>(std::move(clock));
}

core::Result createSeancePoolInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<SeancePool>(outer, iid, out);
}

FileInfoBase::PoolListing::PoolListing(FileInfoBase* infoBase) : infoBase_(infoBase) {
    Listing& l = listing();
    std::lock_guard lock(l.mutex);
    l.infoBases.push_back(infoBase_);
}

FileInfoBase::PoolListing::~PoolListing() {
    Listing& l = listing();
    std::lock_guard lock(l.mutex);
    std::erase(l.infoBases, infoBase_);
}

std::uint64_t FileInfoBase::openSeanceCount() {
    auto select = database_.prepare("SELECT count(*) FROM seances WHERE closed = 0");
    return select.step() ? static_cast<std::uint64_t>(select.columnInt64(0)) : 0;
}

bool FileInfoBase::closeSeance(const Guid& seanceId) {
    const std::string id = core::to_string(seanceId).toUtf8();
    SqliteDatabase::Transaction transaction(database_);
    {
        auto select = database_.prepare("SELECT closed FROM seances WHERE id = ?");
        select.bindText(1, id);
        if (!select.step() || select.columnInt64(0) != 0) return false;
    }
    database_.prepare("UPDATE seances SET closed = 1 WHERE id = ?").bindText(1, id).run();
    transaction.commit();
    forgetSeanceObjects(seanceId);
    return true;
}

// Under a requested id that no seance has yet: the pool opens its seances
// under the ids it reserved them by.
Guid FileInfoBaseConnection::createSeance(const WString& applicationName, const Guid& requestedId) {
    SqliteDatabase::Transaction transaction(database_);
    const Guid issued = createSeance(applicationName);
    if (requestedId.isNull()) {
        transaction.commit();
        return issued;
    }
    const std::string requested = core::to_string(requestedId).toUtf8();
    {
        auto select = database_.prepare("SELECT 1 FROM seances WHERE id = ?");
        select.bindText(1, requested);
        if (select.step()) {
            transaction.commit();
            return issued;
        }
    }
    database_.prepare("UPDATE seances SET id = ? WHERE id = ?")
        .bindText(1, requested)
        .bindText(2, core::to_string(issued).toUtf8())
        .run();
    transaction.commit();
    return requestedId;
}

}  // namespace backend
