// The readers of scheme files on any bytes: the first byte chooses the
// graphical-scheme reader (odd, as "g") or the geographical scheme (even,
// as "r"), the rest is the file. A refused file raises core::FileException and nothing else;
// a file taken gives a scheme within the bounds whose written file reads
// again as the same scheme.
#include "FuzzSupport.h"
#include "SchemeDocuments.h"
#include "core/Streams.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/Documents.h"

using namespace zorvfuzz;

namespace {

std::string writtenScheme(host::IGraphicalScheme* scheme) {
    auto stream = core::create_memory_stream();
    scheme->write(stream.get());
    stream->seek(0);
    return core::read_all(stream.get());
}

void graphicalScheme(std::string_view file) {
    const auto reader = process().createObject<host::IGraphicalSchemeReader>(host::kGraphicalSchemeReaderClsid);
    const auto scheme = process().createObject<host::IGraphicalScheme>(host::kGraphicalSchemeClsid);
    ZORV_FUZZ_CHECK(reader && scheme);
    try {
        reader->read(streamOf(file).get());
    } catch (const core::FileException&) {
        return;
    }
    scheme->takeContent(reader.get());
    core::ComPtr<host::IGraphicalSchemeItems> items;
    scheme->getItems(items);
    ZORV_FUZZ_CHECK(items && items->count() <= host::kMaxSchemeFileItems);
    const std::string written = writtenScheme(scheme.get());
    reader->read(streamOf(written).get());
    scheme->takeContent(reader.get());
    ZORV_FUZZ_CHECK(writtenScheme(scheme.get()) == written);
}

void geoScheme(std::string_view file) {
    const auto scheme = process().createObject<host::IGeoScheme>(host::kGeoSchemeClsid);
    ZORV_FUZZ_CHECK(scheme);
    try {
        scheme->read(streamOf(file).get());
    } catch (const core::FileException&) {
        return;
    }
    host::GeoAreaList areas;
    scheme->getHitAreas(areas, {0, 0, 64, 48});
    ZORV_FUZZ_CHECK(areas.size() <= host::kMaxSchemeFileRegions);
    for (const auto& area : areas)
        for (const host::ChartPoint& point : area->outlines.at(0))
            ZORV_FUZZ_CHECK(point.x >= 0 && point.x <= 64 && point.y >= 0 && point.y <= 48);
    const std::string written = core::query<core::IStorableValue>(scheme.get())->serialize();
    scheme->read(streamOf(written).get());
    ZORV_FUZZ_CHECK(core::query<core::IStorableValue>(scheme.get())->serialize() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    if (size == 0) return 0;
    const std::string_view file = bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 1)
        graphicalScheme(file);
    else
        geoScheme(file);
    return 0;
}
