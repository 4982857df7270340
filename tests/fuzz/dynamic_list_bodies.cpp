// The dynamic-list documents: the dynamic-list serializer's readers over the
// host's body reader. A malformed body raises core::Exception (the reader's
// or Kebo's) and leaves the record as it was; a body a reader takes gives a
// record within the reader's bounds, and without a resolver in the reading
// context no object is located.
// Input: the first byte chooses the reader (its value modulo the count of
// readers, in the order of kReaders), the rest is the body.
#include "DynamicListData.h"
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "XmlStreams.h"
#include "core/Streams.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;
constexpr std::size_t kMaxEntries = 256;

bool withinBounds(const std::vector<core::WString>& path, const host::DynamicListSettings& settings) {
    return path.size() <= kMaxEntries && settings.order.size() <= kMaxEntries &&
           settings.filters.size() <= kMaxEntries;
}

using Run = void (*)(host::IDynamicListSerializer*, xml2::IXmlReader*);

constexpr Run kReaders[] = {
    [](host::IDynamicListSerializer* lists, xml2::IXmlReader* reader) {
        host::DynamicListQueryRequest request;
        request.name = "kept";
        if (!attempt([&] { lists->readQueryRequest(nullptr, reader, nullptr, request, true); },
                     [&] { return request.name == "kept" && request.path.empty() && request.count == 20; }))
            return;
        ZORV_FUZZ_CHECK(!request.contextObject);
        ZORV_FUZZ_CHECK(withinBounds(request.path, {request.order, request.filters}));
        for (const host::CatalogOrder& order : request.order) ZORV_FUZZ_CHECK(!order.attribute.empty());
    },
    [](host::IDynamicListSerializer* lists, xml2::IXmlReader* reader) {
        host::TableInfoRequest request{u"kept"};
        bool presentation = true;
        attempt([&] { lists->readTableInfoRequest(nullptr, reader, nullptr, request, presentation); },
                [&] { return request.table == u"kept" && presentation; });
    },
    [](host::IDynamicListSerializer* lists, xml2::IXmlReader* reader) {
        host::DynamicListSaveRequest request;
        request.name = "kept";
        if (!attempt([&] { lists->readSaveSettingsRequest(nullptr, reader, nullptr, request); },
                     [&] { return request.name == "kept" && request.path.empty(); }))
            return;
        ZORV_FUZZ_CHECK(!request.contextObject);
        ZORV_FUZZ_CHECK(withinBounds(request.path, request.settings));
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    process();
    static const core::ComPtr<host::IDynamicListSerializer> lists = host::createDynamicListSerializer();
    const Run run = kReaders[data[0] % std::size(kReaders)];
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(bytesOf(data + 1, size - 1), kBodyLimit);
    } catch (const core::Exception&) {
        return 0;
    }
    run(lists.get(), reader.get());
    return 0;
}
