// What a request in a seance reads of the file infobase, kept in memory:
// the seances' records (whether closed, the application, the user) and the
// stored values of their settings storages. Every handle of the infobase
// tells the cache of its writes (SqliteDatabase::WriteListener). A write of
// anything but one seance's settings drops everything the cache holds; the
// settings storage writes one seance's settings, forgetting the names it
// changes before it writes them and keeping what it wrote once committed
// (write-through), so that what the cache keeps is always what is committed.
// A read of the database made while a write that concerns it was under way,
// or across the beginning or end of one, is not kept.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

    // Taken before a read of the database of a seance, given back with what
    // it read: the read is kept only when no write that concerns it began or
    // ended in between.
    struct Stamp {
        std::uint64_t all = 0;       // 0: a write of everything was under way
        std::uint64_t settings = 0;  // the seance's settings' generation (a write's start and end change it)
    };
    Stamp stamp(const core::Guid& seance);

    // Shared, so that a request's reads of a kept seance copy nothing.
    std::shared_ptr<const Seance> seance(const core::Guid& id);
    void keepSeance(const core::Guid& id, std::shared_ptr<const Seance> seance, Stamp stamp);
    // The value stored under the name, made anew from its kept form (null
    // when no value is stored); nullopt when the cache does not know.
    std::optional<core::ComPtr<core::IUnknown>> storedValue(const core::Guid& seance, std::string_view name);
    void keepSetting(const core::Guid& seance, std::string_view name, std::optional<Setting> setting, Stamp stamp);
    // A write of the seance's settings is under way on this thread: the
    // name is no longer known.
    void forgetSetting(const core::Guid& seance, std::string_view name);
    // What this thread's last write of the seance's settings, just ended,
    // committed under the name: kept unless any write began since.
    void keepWritten(const core::Guid& seance, std::string_view name, std::optional<Setting> setting);

    void writeBegins(const core::Guid* seanceSettings) noexcept override;
    void writeEnds(const core::Guid* seanceSettings) noexcept override;

private:
    struct Entry {
        std::shared_ptr<const Seance> seance;
        // Shared, so that a read takes its value's form out of the lock; null: none stored.
        std::map<std::string, std::shared_ptr<const Setting>, std::less<>> settings;
        // Writes of the seance's settings under way, and a number that
        // changes whenever one begins or ends. An entry with writes under
        // way stays when everything is dropped.
        std::uint32_t settingsWrites = 0;
        std::uint64_t settingsGeneration = 0;
        // The thread whose write of the settings ended last, and the generation it left.
        std::thread::id lastWriter;
        std::uint64_t lastWriterGeneration = 0;
    };
    // The entry of a seance, made when missing and there is room; null
    // when there is none (under mutex_).
    Entry* entryFor(const core::Guid& id);
    // Keeps the value under the name unless the entry is full (under mutex_).
    static void keepIn(Entry& entry, std::string_view name, std::shared_ptr<const Setting> kept);
    // Whether a read of that stamp may be kept now (under mutex_).
    bool current(const Stamp& stamp) const { return writes_ == 0 && stamp.all == generation_; }
    // One seance's settings written: with no room for its entry, everything
    // is dropped instead (under mutex_).
    void settingsChange(const core::Guid& seance, int writes) noexcept;
    void dropAll() noexcept;

    std::mutex mutex_;
    std::uint64_t generation_ = 1;  // changes whenever a write begins or ends
    std::uint32_t writes_ = 0;      // writes under way
    std::unordered_map<core::Guid, Entry> entries_;
};

}  // namespace backend
