// The commands on a list itself: a fragment of its rows, sorting, finding rows.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

struct ObjectListCommands {
    // The located object and the record's fragment indexes; the list is
    // neither synchronised nor kept.
    static void getFragment(zorv::IRequestContext* context);
    // Sorts the list the path reaches and answers the record's list.
    static void sort(zorv::IRequestContext* context);
    // The numbers of the rows that hold the record's value.
    static void find(zorv::IRequestContext* context);
};

}  // namespace zorvcore
