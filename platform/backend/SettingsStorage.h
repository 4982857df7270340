// The settings storage of one seance of a file infobase.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SeanceCache.h"
#include "core/Component.h"
#include "host/InfoBase.h"

namespace backend {

using core::ComPtr;
using core::Guid;
using core::NString;

class FileInfoBaseConnection;

// A storage of the seance's values (table settings) through the connection's handle.
core::ComPtr<host::ISettingsStorage> createSettingsStorage(FileInfoBaseConnection* connection,
                                                           const core::Guid& seanceId);

// One write of a seance's settings.
struct SettingsWrite {
    enum class Kind { kPut, kRemove, kRemoveRange };
    Kind kind = Kind::kPut;
    std::string name;              // the name put or removed; the prefix of a range
    SeanceCache::Setting setting;  // kPut: the value's kind and serialised form
    std::int32_t limit = 0;        // kRemoveRange: "<prefix>/<n>" and "<prefix>/<n>/..." with n not above it go
};

// Commits the writes in their order (one transaction when they take more
// than one statement) and writes them through the infobase's cache.
void commitSettingsWrites(FileInfoBaseConnection& connection, const Guid& seance,
                          const std::vector<SettingsWrite>& writes);

// What the writes, in their order, leave under the name: nullopt when they
// do not touch it, else the setting, or nullopt inside when it is removed.
std::optional<std::optional<SeanceCache::Setting>> settingAfter(const std::vector<SettingsWrite>& writes,
                                                                std::string_view name);

// Drops the in-memory objects a seance's storage kept and its stored files (the seance closed).
void forgetSeanceObjects(const core::Guid& seanceId);

// The id of a deferred-answer name "<prefix>/<id>" or "<prefix>/<id>/<text>":
// a signed 32-bit decimal number; none when the name has another form.
std::optional<std::int32_t> deferred_answer_id(std::string_view prefix, std::string_view name);

}  // namespace backend
