// `getEmptyASSParam`: a new, empty parameter of a list's settings form,
// built from runtime objects made for this answer alone.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class SettingsSourceParamCommand {
public:
    static void getEmptyASSParam(zorv::IRequestContext* context);
};

}  // namespace zorvcore
