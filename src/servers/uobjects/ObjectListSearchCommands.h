// A search of a list whose result may be too large to answer at once: it
// starts on the list, and the rest of a large result is fetched from the
// process's search-result store.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

struct ObjectListSearchCommands {
    // Searches the list the path reaches: a small result is answered
    // whole, a large one kept in the store under the record's search id.
    static void asynchSearchStart(zorv::IRequestContext* context);
    // The next rows of a kept result, or its discard; no list is located.
    static void asynchSearchFetch(zorv::IRequestContext* context);
};

}  // namespace zorvcore
