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

}  // namespace

SeanceCache::Stamp SeanceCache::stamp() {
    std::lock_guard lock(mutex_);
    return writes_ == 0 ? generation_ : 0;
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
    std::shared_ptr<const Setting> kept =
        setting ? std::make_shared<const Setting>(std::move(*setting)) : std::shared_ptr<const Setting>();
    std::lock_guard lock(mutex_);
    if (!current(stamp)) return;
    Entry* entry = entryFor(seance);
    if (!entry) return;
    auto& settings = entry->settings;
    if (settings.size() >= kMaxSettingsPerSeance && settings.find(name) == settings.end()) return;
    settings.insert_or_assign(std::string(name), std::move(kept));
}

void SeanceCache::writeBegins() noexcept {
    std::lock_guard lock(mutex_);
    ++writes_;
    ++generation_;
    dropAll();
}

void SeanceCache::writeEnds() noexcept {
    std::lock_guard lock(mutex_);
    --writes_;
    ++generation_;
    dropAll();
}

void SeanceCache::dropAll() noexcept { entries_.clear(); }

}  // namespace backend
