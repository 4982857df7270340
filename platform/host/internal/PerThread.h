// State that an object of the host keeps for each thread apart.
#pragma once
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace host {

// Each thread sees a T of its own for each owner object. The values live in
// thread_local tables keyed by a number that no other owner ever gets (an
// address could be reused by a later owner). An owner going away drops the
// destroying thread's value at once; the values of other threads go when
// those threads end, so owners clear what they hold when their work is done
// (the end of a call, a null context).
template <class T>
class PerThread {
public:
    PerThread() : key_(nextKey()) {}
    ~PerThread() { clear(); }
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    // The calling thread's value, made on first use.
    T& get() { return table()[key_]; }
    // The calling thread's value; null when it has none.
    T* find() {
        auto& t = table();
        const auto it = t.find(key_);
        return it == t.end() ? nullptr : &it->second;
    }
    // Drops the calling thread's value. It is destroyed after it has left the
    // table, so that what it releases may use the table again.
    void clear() {
        auto& t = table();
        const auto it = t.find(key_);
        if (it == t.end()) return;
        [[maybe_unused]] T dropped = std::move(it->second);
        t.erase(it);
    }

private:
    static std::unordered_map<std::uint64_t, T>& table() {
        thread_local std::unordered_map<std::uint64_t, T> values;
        return values;
    }
    static std::uint64_t nextKey() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1);
    }

    std::uint64_t key_;
};

}  // namespace host
