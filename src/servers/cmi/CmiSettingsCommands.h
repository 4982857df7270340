// The settings of the command interface: loaded and saved for the session's user.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiSettingsCommands {
public:
    static void loadSettings(zorv::IRequestContext* context);
    static void saveSettings(zorv::IRequestContext* context);
};

}  // namespace zorvcore
