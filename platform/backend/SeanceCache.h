// What a request in a seance reads of the file infobase, kept in memory:
// the seances' records (whether closed, the application, the user) and the
// stored values of their settings storages. Every handle of the infobase
// tells the cache of its writes (SqliteDatabase::WriteListener), and a write
// drops everything the cache holds: what it keeps is always what is
// committed. A read of the database made while a write was under way, or
// across the beginning or end of one, is not kept.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "SqliteDatabase.h"
#include "core/Component.h"
#include "core/Guid.h"

namespace backend {

class SeanceCache final : public SqliteDatabase::WriteListener {
public:
    // A seance as getContextInfo and attachSeance read it.
    struct Seance {
        bool closed = false;
        bool authenticated = false;  // a user is bound
        bool openedByLogin = false;  // it records the client's language
        core::WString application;
        bool hasUser = false;  // the bound user is in the table users
        core::WString userName, userFullName;
    };
    // A stored value of a settings storage: its kind and serialised form.
    struct Setting {
        std::string kind, data;
    };

    // Taken before a read of the database, given back with what it read:
    // the read is kept only when no write began or ended in between.
    using Stamp = std::uint64_t;
    Stamp stamp();

    // Shared, so that a request's reads of a kept seance copy nothing.
    std::shared_ptr<const Seance> seance(const core::Guid& id);
    void keepSeance(const core::Guid& id, std::shared_ptr<const Seance> seance, Stamp stamp);
    // The value stored under the name, made anew from its kept form (null
    // when no value is stored); nullopt when the cache does not know.
    std::optional<core::ComPtr<core::IUnknown>> storedValue(const core::Guid& seance, std::string_view name);
    void keepSetting(const core::Guid& seance, std::string_view name, std::optional<Setting> setting, Stamp stamp);

    void writeBegins() noexcept override;
    void writeEnds() noexcept override;

private:
    struct Entry {
        std::shared_ptr<const Seance> seance;
        // Shared, so that a read takes its value's form out of the lock; null: none stored.
        std::map<std::string, std::shared_ptr<const Setting>, std::less<>> settings;
    };
    // The entry of a seance, made when missing and there is room; null
    // when there is none (under mutex_).
    Entry* entryFor(const core::Guid& id);
    // Whether a read of that stamp may be kept now (under mutex_).
    bool current(Stamp stamp) const { return writes_ == 0 && stamp == generation_; }
    void dropAll() noexcept;

    std::mutex mutex_;
    std::uint64_t generation_ = 1;  // changes whenever a write begins or ends
    std::uint32_t writes_ = 0;      // writes under way
    std::unordered_map<core::Guid, Entry> entries_;
};

}  // namespace backend
