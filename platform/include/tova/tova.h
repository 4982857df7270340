// The platform allocator. All memory of the components comes from here.
#pragma once
#include <cstddef>
#include <new>
#include <utility>

extern "C" {
void* tova_new(std::size_t size);           // throws std::bad_alloc when exhausted
void* tova_new_nothrow(std::size_t size);   // null when exhausted
void tova_delete(void* p);
void tova_delete_size(void* p, std::size_t size);
}

namespace tova {

// Base for classes whose instances live in allocator memory: operator new and
// delete of the class route to tova_new and tova_delete_size.
struct Allocated {
    static void* operator new(std::size_t size) { return tova_new(size); }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tova_new_nothrow(size); }
    static void operator delete(void* p, std::size_t size) noexcept { tova_delete_size(p, size); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { tova_delete(p); }
};

// Allocation failures become null rather than exceptions (used by class creators).
template <class T, class... Args>
T* newNothrow(Args&&... args) {
    void* mem = tova_new_nothrow(sizeof(T));
    if (!mem) return nullptr;
    try {
        return ::new (mem) T(std::forward<Args>(args)...);
    } catch (...) {
        tova_delete_size(mem, sizeof(T));
        throw;
    }
}

// Test hook: the next `count` allocations through tova_new_nothrow fail.
void failNextAllocations(int count);

}  // namespace tova
