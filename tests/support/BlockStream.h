// A readable stream over bytes that yields at most a given number of them
// per read, so that a reader meets every way its input can be split.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>

#include "TestObjects.h"
#include "core/Streams.h"

namespace zorvtest {

class BlockStream final : public TestObject<core::IRandomAccessStream> {
public:
    BlockStream(std::string bytes, std::size_t block) : bytes_(std::move(bytes)), block_(std::max<std::size_t>(block, 1)) {}

    std::size_t read(void* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, block_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        ++reads;
        return n;
    }
    void write(const void*, std::size_t) override {}
    void flush() override {}
    void seek(std::uint64_t position) override { position_ = std::min<std::uint64_t>(position, bytes_.size()); }
    std::uint64_t position() const override { return position_; }
    std::uint64_t size() const override { return bytes_.size(); }
    void truncate(std::uint64_t) override {}

    int reads = 0;

private:
    std::string bytes_;
    std::size_t block_;
    std::size_t position_ = 0;
};

}  // namespace zorvtest
