// The settings storage of one seance of a file infobase.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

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

// Drops the in-memory objects a seance's storage kept (the seance closed).
void forgetSeanceObjects(const core::Guid& seanceId);

// The id of a deferred-answer name "<prefix>/<id>" or "<prefix>/<id>/<text>":
// a signed 32-bit decimal number; none when the name has another form.
std::optional<std::int32_t> deferred_answer_id(std::string_view prefix, std::string_view name);

}  // namespace backend
