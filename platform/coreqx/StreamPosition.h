// The read and write position of the platform library's own streams.
#pragma once
#include <cstdint>
#include <mutex>

#include "coreqx/Counted.h"

namespace core {

// A counted stream whose position its own lock guards; the stream's reads
// and writes take the same lock.
template <class... Interfaces>
class PositionedStream : public Counted<Interfaces...> {
public:
    void seek(std::uint64_t position) override {
        std::lock_guard lock(mutex_);
        position_ = position;
    }
    std::uint64_t position() const override {
        std::lock_guard lock(mutex_);
        return position_;
    }

protected:
    mutable std::mutex mutex_;
    std::uint64_t position_ = 0;  // guarded by mutex_
};

}  // namespace core
