// The geographical-scheme query reader over the host's body reader, on
// request bodies. A malformed body raises core::Exception (the reader's or
// Kebo's) and leaves the out items as they were; a body it takes gives a
// query within the reader's bounds: at most kMaxGeoSchemeQueryPoints points
// with finite coordinates and a name of at most kMaxGeoSchemeNameLength.
#include <cmath>

#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "ReportServices.h"
#include "XmlStreams.h"
#include "core/Streams.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    static const core::ComPtr<host::IGeoSchemeSerializer> serializer = host::createGeoSchemeSerializer();
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(bytesOf(data, size), kBodyLimit);  // may refuse the body's first bytes already
    } catch (const core::Exception&) {
        return 0;
    }
    host::GeoSchemeQuery query;
    query.zoom = 77;
    WString name = u"kept";
    std::vector<host::GeoSchemeQueryEntry> points(1);
    std::uint32_t options = 5;
    try {
        serializer->readQuery(nullptr, reader.get(), nullptr, query, name, points, options);
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(query.zoom == 77 && name == u"kept" && points.size() == 1 && options == 5);
        return 0;
    }
    ZORV_FUZZ_CHECK(points.size() <= host::kMaxGeoSchemeQueryPoints && name.size() <= host::kMaxGeoSchemeNameLength);
    for (const host::GeoSchemeQueryEntry& point : points) ZORV_FUZZ_CHECK(std::isfinite(point.x) && std::isfinite(point.y));
    ZORV_FUZZ_CHECK(std::isfinite(query.viewport.left) && std::isfinite(query.viewport.top) &&
                    std::isfinite(query.viewport.right) && std::isfinite(query.viewport.bottom));
    return 0;
}
