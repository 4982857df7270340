/*
 * Moves the range from begin_ up to but excluding end_ along the path, one segment per call of
 * next().
 */
#include "answers/PathSegmentIterator.h"

namespace zorvcore {

void PathSegmentIterator::advanceEnd() {
    std::size_t slash = path_.find(u'/', end_);
    end_ = slash == WString::npos ? path_.size() : slash;
}

bool PathSegmentIterator::next() {
    const std::size_t n = path_.size();
    if (end_ == n) return false;
    if (begin_ == end_ && path_[begin_] == u'/') {
        ++begin_;
        ++end_;
    } else {
        begin_ = end_;
        if (begin_ < n && path_[begin_] == u'/') ++begin_;
        end_ = begin_;
        advanceEnd();
    }
    // Skips empty segments: in "/a//b" the range after "a" is 3 to 3, then 4 to 4, then 4 to 5.
    while (begin_ == end_) {
        if (end_ == n) return false;
        if (path_[end_] == u'/') {
            begin_ = ++end_;
        } else {
            advanceEnd();
        }
    }
    return true;
}

}  // namespace zorvcore
