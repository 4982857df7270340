// The platform process of a local infobase, in which the calls of its
// context run.
#pragma once
#include <cstdint>

#include "core/Process.h"

namespace zorvcore {

// The thread pool type of the processes and threads of a local infobase.
inline constexpr std::uint32_t kLocalInfoBaseThreadPool = 6;

// A process of this module on a process thread of the local infobase's pool.
// The context makes it unbound; runInContext and close bind it to the
// calling thread for a while.
class LocalInfoBaseProcess final : public core::Process {
public:
    LocalInfoBaseProcess();
    ~LocalInfoBaseProcess() override;
};

}  // namespace zorvcore
