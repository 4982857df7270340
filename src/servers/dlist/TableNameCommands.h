// The commands that translate between a table's identity and its name
// through the runtime's table-name service.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class TableNameCommands {
public:
    // The name of the table of `id` (a UUID; the null UUID when absent or
    // unparsable) in the category `cat` (a decimal; 0 when absent), as text.
    static void tableName(zorv::IRequestContext* context);
    // The identity of the table a body names, as a document.
    static void tableInfo(zorv::IRequestContext* context);
};

}  // namespace zorvcore
