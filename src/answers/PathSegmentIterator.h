// Walks the non-empty segments of a path between '/' separators.
#pragma once
#include <cstddef>
#include <string_view>

#include "core/Strings.h"

namespace zorvcore {

using core::WString;

class PathSegmentIterator {
public:
    explicit PathSegmentIterator(const WString& path) : path_(path) {}
    // Moves to the next non-empty segment; false when the path is exhausted.
    bool next();
    std::u16string_view segment() const { return std::u16string_view(path_).substr(begin_, end_ - begin_); }
    WString segmentText() const { return WString(segment()); }
    // The path from the start of the current segment on.
    std::u16string_view rest() const { return std::u16string_view(path_).substr(begin_); }
    // The path after the current segment.
    std::u16string_view remainder() const { return std::u16string_view(path_).substr(end_); }
    const WString& path() const { return path_; }

private:
    void advanceEnd();
    const WString& path_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace zorvcore
