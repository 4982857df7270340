// The choice lists and searches of a form's input fields.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class FormChoiceCommands {
public:
    static void queryValuesList(zorv::IRequestContext* context);
    static void queryEnumValuesList(zorv::IRequestContext* context);
    static void querySearchResult(zorv::IRequestContext* context);
    static void cancelQuerySearchResult(zorv::IRequestContext* context);
    static void queryEnumSearchResult(zorv::IRequestContext* context);
};

}  // namespace zorvcore
