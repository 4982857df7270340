// The commands that translate between a table's identity and its name
// through the runtime's table-name service.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/Guid.h"
#include "zorv/Request.h"

namespace zorvcore {

class TableNameCommands {
public:
    // The name of the table of `id` (a UUID; the null UUID when absent or
    // unparsable) in the category `cat` (a decimal; 0 when absent), as text.
    static void tableName(zorv::IRequestContext* context);
    // The identity of the table a body names, as a document.
    static void tableInfo(zorv::IRequestContext* context);

    // The query's `id` (decoded): the UUID it spells, else the null UUID.
    static core::Guid tableId(std::u16string_view text);
    // The query's `cat` (decoded): its leading decimal, 0 without digits,
    // the largest category beyond 32 bits (which names none).
    static std::uint32_t tableCategory(std::u16string_view text);
};

}  // namespace zorvcore
