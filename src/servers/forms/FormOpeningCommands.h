// Opening forms and calling their server methods: query, queryForms,
// callWOContext and call.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class FormOpeningCommands {
public:
    static void query(zorv::IRequestContext* context);
    static void queryForms(zorv::IRequestContext* context);
    static void callWOContext(zorv::IRequestContext* context);
    static void call(zorv::IRequestContext* context);
};

}  // namespace zorvcore
