// Debug settings of one session.
#pragma once
#include <cstdint>

#include "core/Strings.h"

namespace zorvcore {

struct SeanceDebugSettings {
    std::uint32_t debugMode = 0;  // 0 off, 1 TCP, 2 HTTP
    core::WString debuggerURL;
    bool attach = false;
};

}  // namespace zorvcore
