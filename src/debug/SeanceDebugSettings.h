// Debug settings of one session: the record the host's infobase context and
// connection opener take.
#pragma once
#include "host/InfoBase.h"

namespace zorvcore {

using SeanceDebugSettings = host::SeanceDebugSettings;

}  // namespace zorvcore
