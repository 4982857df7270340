// The file infobase's memory of its seances and their settings.
#include "SeanceCache.h"

#include "core/Value.h"

namespace backend {

namespace {

// Bounds of what is kept, so that requests naming many seances or many
// absent names cannot grow the cache without end; beyond them reads go to
// the database.
constexpr std::size_t kMaxSeances = 4096;
constexpr std::size_t kMaxSettingsPerSeance = 64;
// Larger values (stored answers, say) are read from the database each time.
constexpr std::size_t kMaxKeptValueBytes = 16 * 1024;

bool tooLarge(const std::optional<SeanceCache::Setting>& setting) {
    return setting && setting->kind.size() + setting->data.size() > kMaxKeptValueBytes;
}

std::shared_ptr<const SeanceCache::Setting> shared(std::optional<SeanceCache::Setting> setting) {
    return setting ? std::make_shared<const SeanceCache::Setting>(std::move(*setting))
                   : std::shared_ptr<const SeanceCache::Setting>();
}

}  // namespace

SeanceCache::Stamp SeanceCache::stamp(const core::Guid& seance) {
    std::lock_guard lock(mutex_);
    Stamp stamp;
    stamp.all = writes_ == 0 ? generation_ : 0;
    if (const auto found = entries_.find(seance); found != entries_.end()) stamp.settings = found->second.settingsGeneration;
    return stamp;
}

std::shared_ptr<const SeanceCache::Seance> SeanceCache::seance(const core::Guid& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return nullptr;
    return found->second.seance;
}

SeanceCache::Entry* SeanceCache::entryFor(const core::Guid& id) {
    if (const auto found = entries_.find(id); found != entries_.end()) return &found->second;
    if (entries_.size() >= kMaxSeances) return nullptr;
    return &entries_.try_emplace(id).first->second;
}

void SeanceCache::keepSeance(const core::Guid& id, std::shared_ptr<const Seance> seance, Stamp stamp) {
    std::lock_guard lock(mutex_);
    if (!current(stamp)) return;
    if (Entry* entry = entryFor(id)) entry->seance = std::move(seance);
}

std::optional<core::ComPtr<core::IUnknown>> SeanceCache::storedValue(const core::Guid& seance,
                                                                      std::string_view name) {
    std::shared_ptr<const Setting> setting;
    {
        std::lock_guard lock(mutex_);
        const auto entry = entries_.find(seance);
        if (entry == entries_.end()) return std::nullopt;
        const auto found = entry->second.settings.find(name);
        if (found == entry->second.settings.end()) return std::nullopt;
        setting = found->second;
    }
    // The value is made outside the lock: other threads' reads do not wait for it.
    if (!setting) return core::ComPtr<core::IUnknown>();
    return core::read_stored_value(setting->kind, setting->data);
}

void SeanceCache::keepSetting(const core::Guid& seance, std::string_view name, std::optional<Setting> setting,
                              Stamp stamp) {
    if (tooLarge(setting)) return;
    std::shared_ptr<const Setting> kept = shared(std::move(setting));
    std::lock_guard lock(mutex_);
    if (!current(stamp)) return;
    Entry* entry = entryFor(seance);
    if (!entry || entry->settingsWrites != 0 || entry->settingsGeneration != stamp.settings) return;
    keepIn(*entry, name, std::move(kept));
}

void SeanceCache::keepIn(Entry& entry, std::string_view name, std::shared_ptr<const Setting> kept) {
    auto& settings = entry.settings;
    if (settings.size() >= kMaxSettingsPerSeance && settings.find(name) == settings.end()) return;
    settings.insert_or_assign(std::string(name), std::move(kept));
}

void SeanceCache::forgetSetting(const core::Guid& seance, std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(seance);
    if (entry == entries_.end()) return;
    if (const auto found = entry->second.settings.find(name); found != entry->second.settings.end())
        entry->second.settings.erase(found);
}

void SeanceCache::keepWritten(const core::Guid& seance, std::string_view name, std::optional<Setting> setting) {
    if (tooLarge(setting)) return;
    std::shared_ptr<const Setting> kept = shared(std::move(setting));
    std::lock_guard lock(mutex_);
    if (writes_ != 0) return;
    const auto found = entries_.find(seance);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    if (entry.settingsWrites != 0 || entry.lastWriter != std::this_thread::get_id() ||
        entry.lastWriterGeneration != entry.settingsGeneration)
        return;
    keepIn(entry, name, std::move(kept));
}

void SeanceCache::writeBegins(const core::Guid* seanceSettings) noexcept {
    std::lock_guard lock(mutex_);
    if (seanceSettings) return settingsChange(*seanceSettings, 1);
    ++writes_;
    ++generation_;
    dropAll();
}

void SeanceCache::writeEnds(const core::Guid* seanceSettings) noexcept {
    std::lock_guard lock(mutex_);
    if (seanceSettings) return settingsChange(*seanceSettings, -1);
    --writes_;
    ++generation_;
    dropAll();
}

void SeanceCache::settingsChange(const core::Guid& seance, int writes) noexcept {
    // A seance whose writes are under way always has an entry, even beyond
    // the bound (there are no more of them than threads that write).
    Entry* entry = nullptr;
    if (const auto found = entries_.find(seance); found != entries_.end()) {
        entry = &found->second;
    } else if (writes > 0) {
        try {
            entry = &entries_.try_emplace(seance).first->second;
        } catch (...) {
        }
    }
    if (!entry) {
        // No entry could be made when the write began: it counts as a
        // write of everything, at its beginning and its end.
        writes_ += writes;
        ++generation_;
        return dropAll();
    }
    entry->settingsWrites += writes;
    ++entry->settingsGeneration;
    if (writes < 0) {
        entry->lastWriter = std::this_thread::get_id();
        entry->lastWriterGeneration = entry->settingsGeneration;
    }
    if (entry->settingsWrites == 0 && !entry->seance && entries_.size() > kMaxSeances) {
        // Made beyond the bound for the write only. Its generation goes with
        // it: every read under way is refused, also one of this seance.
        entries_.erase(seance);
        ++generation_;
    }
}

// Entries with writes of their settings under way stay (emptied), so that
// the ends of those writes find them.
void SeanceCache::dropAll() noexcept {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        if (entry.settingsWrites == 0) {
            it = entries_.erase(it);
            continue;
        }
        entry.seance.reset();
        entry.settings.clear();
        ++it;
    }
}

}  // namespace backend
