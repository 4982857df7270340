// The admission of a client application after its user is authenticated,
// one rule for the form login and the login command.
#pragma once

#include "core/Guid.h"
#include "core/Strings.h"
#include "host/InfoBase.h"

namespace zorvcore {

// The right that admits a client application, by its name compared without
// regard to case (so that no spelling of a known client escapes its right);
// null for a name that no right admits.
const core::Guid* applicationRightId(const core::WString& applicationName);

// Admits the seance's client application: the user must hold the right of
// its application kind, and the configuration's compatibility value (the
// ICompatibilityHolder of its compatibility property) must be above 1;
// otherwise PontrelException 412 with "IDS_PROHIBITED_APPID" or
// "IDS_PROHIBITED_COMP81", which the caller reports where it must. A
// configuration without that property or holder is not checked for it.
// False, checking nothing, when the seance is exempt from admission; true
// when the client is admitted.
bool checkClientAdmission(host::IInfoBaseContext* context);

}  // namespace zorvcore
