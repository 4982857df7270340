// The chart-record readers over the host's body reader, on request bodies.
// A malformed body raises core::Exception before the owner's name is
// resolved; a body a reader takes gives a record within its bounds: a path
// of at most 64 steps and an owner's name of at most 200 characters, which
// is resolved once when it is given.
#include "ChartServices.h"
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "coreqx/Counted.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;

template <class Params, class Read>
void readWith(std::string_view body, Read read) {
    static const core::ComPtr<host::IChartSerializer> serializer = host::createChartSerializer();
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(body, kBodyLimit);
    } catch (const core::Exception&) {
        return;
    }
    const auto resolver = core::makeObject<CountingResolver, CountingResolver>();
    Params params;
    try {
        (serializer.get()->*read)(nullptr, reader.get(), nullptr, params, 0, resolver.get());
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(resolver->resolved == 0);
        return;
    }
    ZORV_FUZZ_CHECK(params.elementPath.size() <= 64 && params.ownerName.size() <= 200 * 3);
    ZORV_FUZZ_CHECK(resolver->resolved == (params.ownerName.empty() ? 0 : 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const std::string_view body = bytesOf(data, size);
    readWith<host::ChartParams>(body, &host::IChartSerializer::readChartImgParams);
    readWith<host::FlowchartImgParams>(body, &host::IChartSerializer::readFlowchartImgParams);
    readWith<host::ChartParams>(body, &host::IChartSerializer::readGeoSchemeImgParams);
    return 0;
}
