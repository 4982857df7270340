// The command interface's request readers: the bodies (handler ids, the
// settings parameters) over the host's body reader, and the query readers
// over a query. A malformed body raises core::Exception and leaves the
// record as it was; what a reader takes stays within its bounds.
// Input: the first byte chooses the reader (modulo 4: handler ids, load
// settings, save settings, the query readers); the rest is the body or the
// raw query.
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "XmlStreams.h"
#include "core/Streams.h"
#include "host/CommandInterface.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    if (size == 0) return 0;
    const std::string_view rest = bytesOf(data + 1, size - 1);
    const core::ComPtr<host::ICmiSerializer> serializer = host::createCmiSerializer();
    switch (data[0] % 4) {
    case 0: {
        std::vector<host::CompositeID> ids(1);
        ids[0].type = 77;
        bool read = false;
        attempt([&] { serializer->readHandlerIds(nullptr, bodyReader(rest, kBodyLimit).get(), nullptr, ids); read = true; },
                [&] { return ids.size() == 1 && ids[0].type == 77; });
        if (read) ZORV_FUZZ_CHECK(ids.size() <= 4096);
        break;
    }
    case 1: {
        host::CmiLoadSettingsParams params;
        params.key = u"kept";
        attempt([&] { serializer->readLoadSettingsParams(nullptr, bodyReader(rest, kBodyLimit).get(), nullptr, params); },
                [&] { return params.key == u"kept"; });
        ZORV_FUZZ_CHECK(!params.key.isEmpty() && params.key.size() <= 1024);
        break;
    }
    case 2: {
        host::CmiSaveSettingsParams params;
        params.key = u"kept";
        attempt([&] { serializer->readSaveSettingsParams(nullptr, bodyReader(rest, kBodyLimit).get(), nullptr, params); },
                [&] { return params.key == u"kept" && params.text.isEmpty(); });
        ZORV_FUZZ_CHECK(!params.key.isEmpty() && params.key.size() <= 1024);
        break;
    }
    default: {
        const core::ParamMap query = core::ParamMap::fromQuery(rest);
        std::uint8_t flag = 5;
        if (serializer->readStartFlag(query, flag)) ZORV_FUZZ_CHECK(flag <= 1);
        else ZORV_FUZZ_CHECK(flag == 5);
        host::SectionRequest section;
        serializer->readSectionRequest(query, section);
        host::CmiOptions options;
        serializer->readOptionsRequest(query, options);
        host::NameRequest name;
        if (serializer->readNameRequest(query, name)) ZORV_FUZZ_CHECK(!name.name.isEmpty() && name.name.size() <= 1024);
        else ZORV_FUZZ_CHECK(name.name.isEmpty());
        break;
    }
    }
    return 0;
}
