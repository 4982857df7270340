/*
 * Tests only the first path segment: "hs" further down does not count, and a path without segments
 * gives false.
 */
#include "road/ReservedRoots.h"

#include "answers/PathSegmentIterator.h"

namespace zorvcore {

bool isReservedRootSegment(const WString& path) {
    PathSegmentIterator segments(path);
    if (!segments.next()) return false;
    auto first = segments.segment();
    return first == u"qorib" || first == u"ws" || first == u"hs" || first == u"odata";
}

}  // namespace zorvcore
