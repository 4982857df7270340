// The platform allocator: malloc underneath, with a test hook that makes the
// next allocations of tova_new_nothrow fail.
#include "tova/tova.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int> pendingFailures{0};

// Consumes one pending failure; true when this allocation is to fail.
bool takeFailure() {
    int n = pendingFailures.load(std::memory_order_relaxed);
    while (n > 0) {
        if (pendingFailures.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

}  // namespace

extern "C" {

void* tova_new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void* tova_new_nothrow(std::size_t size) {
    if (takeFailure()) return nullptr;
    return std::malloc(size ? size : 1);
}

void tova_delete(void* p) { std::free(p); }

void tova_delete_size(void* p, std::size_t) { std::free(p); }

}  // extern "C"

namespace tova {

void failNextAllocations(int count) { pendingFailures.store(count > 0 ? count : 0, std::memory_order_release); }

}  // namespace tova
