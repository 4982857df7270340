// The request records of the object-list resource: the object-list
// serializer's readers over the host's body reader. A malformed body raises
// core::Exception (the reader's or Kebo's) and leaves the record as it was;
// a body a reader takes gives a record within the reader's bounds, and the
// list it names is looked up through the resolver it was given.
// Input: the first byte chooses the reader (its value modulo the count of
// readers, in the order of kReaders), the rest is the body.
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "XmlStreams.h"
#include "core/Streams.h"
#include "host/ObjectLists.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;
constexpr std::size_t kMaxPath = 64;
constexpr std::size_t kMaxIndexes = 4096;
constexpr std::size_t kMaxFields = 64;

// Names no list; counts the names it was asked for.
class NullResolver final : public host::IUObjectsResolver {
public:
    core::Result queryInterface(const core::Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        *out = iid == host::IUObjectsResolver::iid || iid == core::IUnknown::iid ? this : nullptr;
        return *out ? core::kOk : core::kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    void resolve(core::ComPtr<core::IUnknown>& object, const core::NString&) override {
        ++resolved;
        object = nullptr;
    }
    int resolved = 0;
};

using Run = void (*)(host::IObjectListSerializer*, xml2::IXmlReader*);

constexpr Run kReaders[] = {
    [](host::IObjectListSerializer* lists, xml2::IXmlReader* reader) {
        NullResolver resolver;
        host::ObjectListFragmentRequest request;
        request.listName = "kept";
        if (attempt([&] { lists->readFragmentRequest(nullptr, reader, nullptr, request, &resolver); },
                    [&] { return request.listName == "kept" && request.indexes.empty(); }))
            ZORV_FUZZ_CHECK(request.path.size() <= kMaxPath && request.indexes.size() <= kMaxIndexes);
    },
    [](host::IObjectListSerializer* lists, xml2::IXmlReader* reader) {
        NullResolver resolver;
        host::ObjectListSortRequest request;
        request.listName = "kept";
        if (attempt([&] { lists->readSortRequest(nullptr, reader, nullptr, request, &resolver); },
                    [&] { return request.listName == "kept" && request.fields.empty(); })) {
            ZORV_FUZZ_CHECK(request.path.size() <= kMaxPath && request.fields.size() <= kMaxFields);
            ZORV_FUZZ_CHECK(resolver.resolved == 1 && !request.list);
        }
    },
    [](host::IObjectListSerializer* lists, xml2::IXmlReader* reader) {
        NullResolver resolver;
        host::ObjectListFindRequest request;
        request.listName = "kept";
        if (attempt([&] { lists->readFindRequest(nullptr, reader, nullptr, request, &resolver); },
                    [&] { return request.listName == "kept" && request.value.isEmpty(); }))
            ZORV_FUZZ_CHECK(request.path.size() <= kMaxPath && resolver.resolved == 1);
    },
    [](host::IObjectListSerializer* lists, xml2::IXmlReader* reader) {
        NullResolver resolver;
        host::ObjectListSearchStartRequest request;
        request.listName = "kept";
        if (attempt([&] { lists->readSearchStartRequest(nullptr, reader, nullptr, request, &resolver); },
                    [&] { return request.listName == "kept" && request.searchId.isNull(); }))
            ZORV_FUZZ_CHECK(request.path.size() <= kMaxPath && resolver.resolved == 1);
    },
    [](host::IObjectListSerializer* lists, xml2::IXmlReader* reader) {
        host::ObjectListSearchFetchRequest request;
        request.discard = 7;
        if (attempt([&] { lists->readSearchFetchRequest(nullptr, reader, nullptr, request); },
                    [&] { return request.discard == 7 && request.searchId.isNull(); }))
            ZORV_FUZZ_CHECK(request.discard <= 1);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    process();
    static const core::ComPtr<host::IObjectListSerializer> lists = host::createObjectListSerializer();
    const Run run = kReaders[data[0] % std::size(kReaders)];
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(bytesOf(data + 1, size - 1), kBodyLimit);  // may refuse the body's first bytes already
    } catch (const core::Exception&) {
        return 0;
    }
    run(lists.get(), reader.get());
    return 0;
}
