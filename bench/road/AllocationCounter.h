// Counts the heap allocations of the whole process: the global operator new
// (every std container, string and shared object of every library) and the
// platform allocator (the component objects), each with an atomic counter.
#pragma once
#include <cstdint>

namespace zorvbench {

struct AllocationCounts {
    std::uint64_t operatorNew = 0;  // calls of any form of the global operator new
    std::uint64_t platform = 0;     // calls of tova_new and tova_new_nothrow
};

// The counts since the process started.
AllocationCounts allocationCounts();

}  // namespace zorvbench
