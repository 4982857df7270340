// The global operator new and delete of the executable, replaced by counting
// ones over malloc, and counting wrappers of the platform allocator's entry
// points that allocate. Both are found by the shared libraries before their own
// definitions (the executable comes first in the dynamic lookup), so calls
// from the library and the platform are counted too. The wrappers forward to
// the platform's own functions, found with RTLD_NEXT.
#include "AllocationCounter.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tova/tova.h"

namespace {

std::atomic<std::uint64_t> operatorNewCalls{0};
std::atomic<std::uint64_t> platformCalls{0};

void* allocate(std::size_t size) {
    operatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void* allocateOrThrow(std::size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    operatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    return std::aligned_alloc(align, rounded ? rounded : align);
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* p = allocateAligned(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

// The platform allocator's definition of a function (the next one after the executable's).
template <class Function>
Function platformFunction(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "bench_road: the platform allocator has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

namespace zorvbench {

AllocationCounts allocationCounts() {
    return {operatorNewCalls.load(std::memory_order_relaxed), platformCalls.load(std::memory_order_relaxed)};
}

}  // namespace zorvbench

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

extern "C" {

void* tova_new(std::size_t size) {
    static const auto next = platformFunction<void* (*)(std::size_t)>("tova_new");
    platformCalls.fetch_add(1, std::memory_order_relaxed);
    return next(size);
}

void* tova_new_nothrow(std::size_t size) {
    static const auto next = platformFunction<void* (*)(std::size_t)>("tova_new_nothrow");
    platformCalls.fetch_add(1, std::memory_order_relaxed);
    return next(size);
}

}  // extern "C"
