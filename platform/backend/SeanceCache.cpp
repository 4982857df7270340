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

void SeanceCache::keepSeance(const core::Guid& id, std::shared_ptr<const Seance> seance, Stamp stamp) {
    std::lock_guard lock(mutex_);
    if (!current(stamp)) return;
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        if (entries_.size() >= kMaxSeances) return;
        found = entries_.try_emplace(id).first;
    }
    found->second.seance = std::move(seance);
}

std::optional<core::ComPtr<core::IUnknown>> SeanceCache::storedValue(const core::Guid& seance,
                                                                      std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(seance);
    if (entry == entries_.end()) return std::nullopt;
    const auto found = entry->second.settings.find(name);
    if (found == entry->second.settings.end()) return std::nullopt;
    if (!found->second) return core::ComPtr<core::IUnknown>();
    return core::read_stored_value(found->second->kind, found->second->data);
}

void SeanceCache::keepSetting(const core::Guid& seance, std::string_view name, std::optional<Setting> setting,
                              Stamp stamp) {
    std::lock_guard lock(mutex_);
    if (!current(stamp)) return;
    auto entry = entries_.find(seance);
    if (entry == entries_.end()) {
        if (entries_.size() >= kMaxSeances) return;
        entry = entries_.try_emplace(seance).first;
    }
    auto& settings = entry->second.settings;
    if (settings.size() >= kMaxSettingsPerSeance && settings.find(name) == settings.end()) return;
    settings.insert_or_assign(std::string(name), std::move(setting));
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
