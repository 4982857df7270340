// The check of the commands that serve a session only.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

// PontrelException 403 when the request belongs to no session.
void requireSession(zorv::IRequestContext* context);

}  // namespace zorvcore
