// Objects that write themselves to and read themselves from the platform's
// brace-list streams, and the holders through which they reach the streams.
#pragma once
#include <cstddef>

#include "core/ListStream.h"

namespace zorvcore {

// The list stream an object writes its brace-list form to.
class ListOutStreamHolder {
public:
    explicit ListOutStreamHolder(core::ListOutStream& stream) : stream_(stream) {}
    core::ListOutStream& stream() const { return stream_; }

private:
    core::ListOutStream& stream_;
};

// The list stream an object reads its brace-list form from, with the size of
// the text that stream reads: no count read from the stream may announce more
// items than that text can hold, so a reader never reserves room for items
// that cannot be there.
class ListInStreamHolder {
public:
    ListInStreamHolder(core::ListInStream& stream, std::size_t textSize) : stream_(stream), textSize_(textSize) {}
    core::ListInStream& stream() const { return stream_; }
    std::size_t textSize() const { return textSize_; }

private:
    core::ListInStream& stream_;
    std::size_t textSize_;
};

// An object that writes itself to and reads itself from the brace-list streams.
class IListSerializable {
public:
    virtual void serialize(ListOutStreamHolder& holder) const = 0;
    virtual void deserialize(ListInStreamHolder& holder) = 0;

protected:
    ~IListSerializable() = default;
};

}  // namespace zorvcore
