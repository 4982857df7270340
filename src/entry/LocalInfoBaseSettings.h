// The settings of a file-mode connection.
#pragma once
#include <cstdint>

#include "core/Strings.h"
#include "zorv/Entry.h"

namespace zorvcore {

using core::WString;

// What the host sets on a local connection; read when a context is made and
// for every request.
struct LocalInfoBaseSettings {
    WString applicationName;
    WString tempFilesPath;
    std::uint64_t uploadLimit = 1ull << 30;  // bytes of one upload
    std::uint32_t debugMode = 0;
    WString debuggerAddress;
    std::uint8_t attach = 0;
    std::uint8_t openFlag = 0;
    std::uint8_t runInline = 0;
    zorv::LocalConnectionCallbacks callbacks;
};

}  // namespace zorvcore
