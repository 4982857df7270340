// The commands over one dynamic list of an open form: `query` answers a
// fragment of its rows, `saveSettings` makes it keep new settings. Both name
// the list by its form's registered name and the attribute path to it, and
// run with the description of an access to that attribute current.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class DynamicListCommands {
public:
    static void query(zorv::IRequestContext* context);
    static void saveSettings(zorv::IRequestContext* context);
};

}  // namespace zorvcore
