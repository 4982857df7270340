// The settings storage of a seance: values kept as their kind and serialised
// form in the table settings under (seance, name).
#include "SettingsStorage.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FileInfoBaseConnection.h"
#include "host/Application.h"
#include "host/Documents.h"
#include "host/Files.h"
#include "host/ObjectLists.h"
#include "PendingSettingsWrites.h"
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
        // This thread's writes of its request, not committed yet.
        if (PendingSettingsWrites* pending = connection_->pendingSettingsWrites(seance_, false)) {
            if (std::optional<std::optional<SeanceCache::Setting>> written = pending->lookup(name)) {
                if (!*written) return nullptr;
                return core::read_stored_value((*written)->kind, (*written)->data);
            }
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
    // and last key removes the stored value of that name and, with flag 0,
    // every object kept in memory whose name begins with it (the objects
    // of a client's form context, kept under "<name>" and names below it).
    void removeRange(const NString& prefix, const NString& key, std::uint32_t flag) override {
        if (prefix == key) {
            if (flag == 0) forgetObjectsUnder(prefix);
            return store(key, nullptr);
        }
        const std::optional<std::int32_t> limit = deferred_answer_id(prefix, key);
        if (!limit) return;
        write(SettingsWrite{SettingsWrite::Kind::kRemoveRange, std::string(prefix), {}, *limit});
    }

private:
    void forgetObjectsUnder(std::string_view prefix) {
        SeanceObjects& memory = seanceObjects();
        std::lock_guard lock(memory.mutex);
        auto it = memory.objects.lower_bound(SeanceObjects::KeyView(seance_, prefix));
        while (it != memory.objects.end() && it->first.first == seance_ && it->first.second.starts_with(prefix))
            it = memory.objects.erase(it);
    }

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
        if (!storable) return write(SettingsWrite{SettingsWrite::Kind::kRemove, std::string(name), {}, 0});
        write(SettingsWrite{SettingsWrite::Kind::kPut, std::string(name),
                            SeanceCache::Setting{storable->storageKind(), storable->serialize()}, 0});
    }

    // The write waits for the end of the request when the seance is this
    // thread's and no transaction is open; else it is committed now.
    void write(SettingsWrite write) {
        if (PendingSettingsWrites* pending = connection_->pendingSettingsWrites(seance_, true))
            return pending->add(std::move(write));
        commitSettingsWrites(*connection_, seance_, {std::move(write)});
    }

    ComPtr<FileInfoBaseConnection> connection_;
    Guid seance_;
};

}  // namespace

ComPtr<host::ISettingsStorage> createSettingsStorage(FileInfoBaseConnection* connection, const Guid& seanceId) {
    return core::makeObject<SettingsStorage, host::ISettingsStorage>(connection, seanceId);
}

namespace {

// What a commit of settings writes does, statement by statement: put the
// setting under the name, or remove the name.
struct SettingsStep {
    std::string name;
    const SeanceCache::Setting* setting = nullptr;  // null: removed
    bool keep = true;                               // false: a range removal, forgotten rather than kept
};

// The names "<prefix>/<n>..." with n not above the limit, stored or put by
// a step before.
void addRangeSteps(SqliteDatabase& database, const Guid& seance, const SettingsWrite& write,
                   std::vector<SettingsStep>& steps) {
    // Names beginning with "<prefix>/" lie between it and "<prefix>0" ('0'
    // follows '/') in the byte order of blobs.
    const std::string low = write.name + "/";
    const std::string high = write.name + "0";
    const auto doomed = [&](std::string_view name) {
        const std::optional<std::int32_t> id = deferred_answer_id(write.name, name);
        return id && *id <= write.limit;
    };
    std::vector<std::string> names;
    for (const SettingsStep& step : steps)
        if (step.setting && doomed(step.name)) names.push_back(step.name);
    auto select = database.prepare("SELECT name FROM settings WHERE seance = ? AND name >= ? AND name < ?");
    select.bindGuid(1, seance).bindBlob(2, low).bindBlob(3, high);
    while (select.step()) {
        std::string name = select.columnBlob(0);
        if (doomed(name) && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    for (std::string& name : names) steps.push_back(SettingsStep{std::move(name), nullptr, false});
}

}  // namespace

void commitSettingsWrites(FileInfoBaseConnection& connection, const Guid& seance,
                          const std::vector<SettingsWrite>& writes) {
    SqliteDatabase& database = connection.database();
    SeanceCache& cache = connection.infoBase()->seanceCache();
    // The scope holds the handle: nothing comes between a range's read and its removal.
    const SqliteDatabase::SeanceSettingsWrites scope(database, seance);
    std::vector<SettingsStep> steps;
    for (const SettingsWrite& write : writes) {
        switch (write.kind) {
            case SettingsWrite::Kind::kPut: steps.push_back(SettingsStep{write.name, &write.setting, true}); break;
            case SettingsWrite::Kind::kRemove: steps.push_back(SettingsStep{write.name, nullptr, true}); break;
            case SettingsWrite::Kind::kRemoveRange: addRangeSteps(database, seance, write, steps); break;
        }
    }
    if (steps.empty()) return;
    // The names are forgotten once the write is under way, so that no read
    // racing with it keeps what it replaces. One statement is a transaction of its own.
    {
        std::optional<SqliteDatabase::Transaction> transaction;
        if (steps.size() > 1) transaction.emplace(database);
        for (const SettingsStep& step : steps) {
            if (step.setting) {
                auto insert =
                    database.prepare("INSERT OR REPLACE INTO settings(seance, name, kind, data) VALUES(?, ?, ?, ?)");
                cache.forgetSetting(seance, step.name);
                insert.bindGuid(1, seance)
                    .bindBlob(2, step.name)
                    .bindText(3, step.setting->kind)
                    .bindBlob(4, step.setting->data)
                    .run();
            } else {
                auto remove = database.prepare("DELETE FROM settings WHERE seance = ? AND name = ?");
                cache.forgetSetting(seance, step.name);
                remove.bindGuid(1, seance).bindBlob(2, step.name).run();
            }
        }
        if (transaction) transaction->commit();
    }
    // Written through: each name as its last step left it (a range removal's
    // names stay forgotten).
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (!step->keep ||
            std::any_of(steps.rbegin(), step, [&](const SettingsStep& later) { return later.name == step->name; }))
            continue;
        cache.keepWritten(seance, step->name,
                          step->setting ? std::optional<SeanceCache::Setting>(*step->setting) : std::nullopt);
    }
}

std::optional<std::optional<SeanceCache::Setting>> settingAfter(const std::vector<SettingsWrite>& writes,
                                                                std::string_view name) {
    for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
        switch (write->kind) {
            case SettingsWrite::Kind::kPut:
                if (write->name == name) return std::optional<SeanceCache::Setting>(write->setting);
                break;
            case SettingsWrite::Kind::kRemove:
                if (write->name == name) return std::optional<SeanceCache::Setting>();
                break;
            case SettingsWrite::Kind::kRemoveRange:
                if (const std::optional<std::int32_t> id = deferred_answer_id(write->name, name); id && *id <= write->limit)
                    return std::optional<SeanceCache::Setting>();
                break;
        }
    }
    return std::nullopt;
}

void forgetSeanceObjects(const Guid& seanceId) {
    {
        SeanceObjects& memory = seanceObjects();
        std::lock_guard lock(memory.mutex);
        std::erase_if(memory.objects, [&](const auto& entry) { return entry.first.first == seanceId; });
    }
    // The seance's files go with it: its temporary-storage values and the
    // parts of its uploads.
    if (auto* storage = core::queryService<host::ITempStorageService>()) storage->forgetSeance(seanceId);
    if (auto* registries = core::queryService<host::IContextObjectRegistryService>())
        registries->forgetSeance(seanceId);
    // And the results of its searches.
    if (auto* searches = core::queryService<host::ISearchResultStore>()) searches->forgetSeance(seanceId);
    // And the external objects it connected.
    if (auto* external = core::queryService<host::IExternalObjectManager>()) external->forgetSeance(seanceId);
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
