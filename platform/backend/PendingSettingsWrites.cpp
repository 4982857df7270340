// The settings writes that wait for the end of their request, and the
// process's list of them.
#include "PendingSettingsWrites.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "FileInfoBaseConnection.h"
#include "core/Logger.h"

namespace backend {

namespace {

constexpr const char* kLoggerName = "PendingSettingsWrites";

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<PendingSettingsWrites>> lists;  // guarded by mutex
    // When the last commit of pending writes failed (steady clock, ns); 0: it did not.
    std::atomic<std::int64_t> failedAt{0};
};

Registry& registry() {
    static auto* instance = new Registry;  // lists may be released during the process's exit
    return *instance;
}

// How long a failure is reported to every wait for the disk (unless a
// commit succeeds before): long enough for the wait of the request whose
// writes were lost, which follows its job's end at once.
constexpr std::int64_t kFailureReported = 1'000'000'000;

std::int64_t steadyNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void noteFailure() noexcept { registry().failedAt = std::max<std::int64_t>(1, steadyNanoseconds()); }

void logFailure(const char* what) noexcept {
    try {
        core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kLoggerName);
        const core::WString text = core::WString::fromUtf8(std::string("pending settings writes were lost: ") + what);
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"flush"}, {u"result", text}};
        logger.log(core::LogLevel::Error, properties, 2, nullptr, __LINE__, __FILE__);
    } catch (...) {
    }
}

}  // namespace

PendingSettingsWrites::PendingSettingsWrites(FileInfoBaseConnection* connection, const Guid& seance)
    : connection_(connection), seance_(seance) {}

void PendingSettingsWrites::add(SettingsWrite write) {
    std::lock_guard lock(mutex_);
    writes_.push_back(std::move(write));
}

std::optional<std::optional<SeanceCache::Setting>> PendingSettingsWrites::lookup(std::string_view name) {
    std::lock_guard lock(mutex_);
    return settingAfter(writes_, name);
}

void PendingSettingsWrites::flush() noexcept {
    std::lock_guard lock(mutex_);
    if (writes_.empty() || !connection_) return;
    try {
        commitSettingsWrites(*connection_, seance_, writes_);
        registry().failedAt = 0;  // storage works again
    } catch (const core::Exception& e) {
        noteFailure();
        logFailure(e.description().toUtf8().c_str());
    } catch (const std::exception& e) {
        noteFailure();
        logFailure(e.what());
    } catch (...) {
        noteFailure();
        logFailure("unknown failure");
    }
    writes_.clear();
}

std::shared_ptr<PendingSettingsWrites> PendingSettingsWrites::make(FileInfoBaseConnection* connection,
                                                                   const Guid& seance) {
    auto list = std::make_shared<PendingSettingsWrites>(connection, seance);
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    all.lists.push_back(list);
    return list;
}

void PendingSettingsWrites::release(const std::shared_ptr<PendingSettingsWrites>& list) {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase(all.lists, list);
}

bool PendingSettingsWrites::failing() noexcept {
    const std::int64_t at = registry().failedAt.load();
    return at != 0 && steadyNanoseconds() - at < kFailureReported;
}

// The connection's lists, of whichever thread, are committed under the
// registry's lock (a commit does not touch the registry).
void PendingSettingsWrites::connectionGone(FileInfoBaseConnection* connection) noexcept {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.lists, [connection](const std::shared_ptr<PendingSettingsWrites>& list) {
        if (list->connection_ != connection) return false;
        list->flush();
        std::lock_guard listLock(list->mutex_);
        list->connection_ = nullptr;
        return true;
    });
}

}  // namespace backend
