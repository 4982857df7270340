// The settings storage of a seance: values kept as their kind and serialised
// form in the table settings under (seance, name).
#include "SettingsStorage.h"

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FileInfoBaseConnection.h"
#include "core/Exception.h"
#include "core/Value.h"

namespace backend {

namespace {

// Objects of a seance that are no storable values (the objects of its
// client) live in memory beside the stored values, under the same names,
// until the seance closes. Found by the seance and a view of the name.
struct SeanceObjects {
    using Key = std::pair<Guid, std::string>;
    using KeyView = std::pair<Guid, std::string_view>;
    struct KeyLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            if (a.first != b.first) return a.first < b.first;
            return std::string_view(a.second) < std::string_view(b.second);
        }
    };
    std::mutex mutex;
    std::map<Key, ComPtr<core::IUnknown>, KeyLess> objects;
};
SeanceObjects& seanceObjects() {
    static auto* instance = new SeanceObjects;  // outlives every seance at exit
    return *instance;
}

class SettingsStorage final : public core::Counted<host::ISettingsStorage> {
public:
    SettingsStorage(FileInfoBaseConnection* connection, const Guid& seanceId)
        : connection_(connection), seance_(seanceId) {}

    // Outside a transaction the statement commits on its own; the value is
    // on disk before the answer of the request leaves the host (the log
    // syncer of SqliteDatabase).
    void put(const NString& name, core::IUnknown* value) override { store(name, value); }

    // The connection has one handle: inside its open transaction the value
    // is written by that transaction.
    void putInTransaction(const NString& name, core::IUnknown* value) override { store(name, value); }

    ComPtr<core::IUnknown> get(const NString& name) override {
        {
            SeanceObjects& memory = seanceObjects();
            std::lock_guard lock(memory.mutex);
            if (auto found = memory.objects.find(SeanceObjects::KeyView(seance_, name)); found != memory.objects.end())
                return found->second;
        }
        // The stored value as the infobase's cache keeps it, else read and kept.
        SeanceCache& cache = connection_->infoBase()->seanceCache();
        if (std::optional<ComPtr<core::IUnknown>> kept = cache.storedValue(seance_, name)) return std::move(*kept);
        const SeanceCache::Stamp stamp = cache.stamp(seance_);
        SeanceCache::Setting setting;
        {
            auto select = connection_->database().prepare("SELECT kind, data FROM settings WHERE seance = ? AND name = ?");
            select.bindGuid(1, seance_).bindBlob(2, name);
            if (!select.step()) {
                cache.keepSetting(seance_, name, std::nullopt, stamp);
                return nullptr;
            }
            setting.kind = select.columnText(0);
            setting.data = select.columnBlob(1);
        }
        ComPtr<core::IUnknown> value = core::read_stored_value(setting.kind, setting.data);
        cache.keepSetting(seance_, name, std::move(setting), stamp);
        return value;
    }

    // Removes the seance's entries "<prefix>/<n>" and "<prefix>/<n>/..." with
    // n not above the id of `key`. Newer entries and names of another form
    // stay; a key of another form removes nothing. The same name as first
    // and last key removes the entry of that name.
    void removeRange(const NString& prefix, const NString& key, std::uint32_t) override {
        if (prefix == key) return store(key, nullptr);
        const std::optional<std::int32_t> limit = deferred_answer_id(prefix, key);
        if (!limit) return;
        SqliteDatabase& database = connection_->database();
        const SqliteDatabase::SeanceSettingsWrites scope(database, seance_);
        // Names beginning with "<prefix>/" lie between it and "<prefix>0"
        // ('0' follows '/') in the byte order of blobs. The scope holds the
        // handle, so nothing comes between this read and the removal.
        const std::string low = prefix + "/";
        const std::string high = prefix + "0";
        std::vector<std::string> doomed;
        {
            auto select = database.prepare("SELECT name FROM settings WHERE seance = ? AND name >= ? AND name < ?");
            select.bindGuid(1, seance_).bindBlob(2, low).bindBlob(3, high);
            while (select.step()) {
                std::string name = select.columnBlob(0);
                const std::optional<std::int32_t> id = deferred_answer_id(prefix, name);
                if (id && *id <= *limit) doomed.push_back(std::move(name));
            }
        }
        if (doomed.empty()) return;
        SeanceCache& cache = connection_->infoBase()->seanceCache();
        for (const std::string& name : doomed) cache.forgetSetting(seance_, name);
        // One statement is a transaction of its own.
        std::optional<SqliteDatabase::Transaction> transaction;
        if (doomed.size() > 1) transaction.emplace(database);
        for (const std::string& name : doomed) {
            database.prepare("DELETE FROM settings WHERE seance = ? AND name = ?").bindGuid(1, seance_).bindBlob(2, name).run();
        }
        if (transaction) transaction->commit();
    }

private:
    // A storable value is written to the database; any other object (or
    // null, which removes the name) is kept in memory for the seance.
    void store(const NString& name, core::IUnknown* value) {
        const ComPtr<core::IStorableValue> storable = core::query<core::IStorableValue>(value);
        {
            SeanceObjects& memory = seanceObjects();
            std::lock_guard lock(memory.mutex);
            if (auto found = memory.objects.find(SeanceObjects::KeyView(seance_, name)); found != memory.objects.end())
                memory.objects.erase(found);
            if (!storable && value)
                memory.objects.emplace(SeanceObjects::Key(seance_, std::string(name)), ComPtr<core::IUnknown>(value));
        }
        // Written through the infobase's cache: the name is forgotten before
        // the write and what the write committed is kept after it.
        SeanceCache& cache = connection_->infoBase()->seanceCache();
        const SqliteDatabase::SeanceSettingsWrites scope(connection_->database(), seance_);
        cache.forgetSetting(seance_, name);
        if (!storable) {
            connection_->database()
                .prepare("DELETE FROM settings WHERE seance = ? AND name = ?")
                .bindGuid(1, seance_)
                .bindBlob(2, name)
                .run();
            cache.keepWritten(seance_, name, std::nullopt);
            return;
        }
        SeanceCache::Setting setting{storable->storageKind(), storable->serialize()};
        connection_->database()
            .prepare("INSERT OR REPLACE INTO settings(seance, name, kind, data) VALUES(?, ?, ?, ?)")
            .bindGuid(1, seance_)
            .bindBlob(2, name)
            .bindText(3, setting.kind)
            .bindBlob(4, setting.data)
            .run();
        cache.keepWritten(seance_, name, std::move(setting));
    }

    ComPtr<FileInfoBaseConnection> connection_;
    Guid seance_;
};

}  // namespace

ComPtr<host::ISettingsStorage> createSettingsStorage(FileInfoBaseConnection* connection, const Guid& seanceId) {
    return core::makeObject<SettingsStorage, host::ISettingsStorage>(connection, seanceId);
}

void forgetSeanceObjects(const Guid& seanceId) {
    SeanceObjects& memory = seanceObjects();
    std::lock_guard lock(memory.mutex);
    std::erase_if(memory.objects, [&](const auto& entry) { return entry.first.first == seanceId; });
}

std::optional<std::int32_t> deferred_answer_id(std::string_view prefix, std::string_view name) {
    if (name.size() <= prefix.size() || !name.starts_with(prefix) || name[prefix.size()] != '/') return std::nullopt;
    const std::string_view rest = name.substr(prefix.size() + 1);
    const char* first = rest.data();
    const char* last = rest.data() + rest.size();
    // from_chars takes a leading '-' but no '+' nor blanks: only plain decimals pass.
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(first, last, id, 10);
    if (error != std::errc() || end == first) return std::nullopt;
    if (end != last && *end != '/') return std::nullopt;
    return id;
}

}  // namespace backend
