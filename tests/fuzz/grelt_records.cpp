// The Grelt serializer's readers on request bodies, the reader chosen by the
// first byte. A malformed body raises core::Exception before any name is
// resolved; a body a reader takes gives a record within its bounds: a path
// of at most 16 steps, a name of at most 200 characters resolved once when
// given, and lists of at most 10000 entries.
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "GreltDocuments.h"
#include "coreqx/Counted.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;

core::ComPtr<host::IGreltSerializer>& serializer() {
    static core::ComPtr<host::IGreltSerializer> grelt = host::createGreltSerializer();
    return grelt;
}

template <class Params>
void readWith(std::string_view body, host::IGreltSerializer::Read<Params> read) {
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(body, kBodyLimit);
    } catch (const core::Exception&) {
        return;
    }
    const auto resolver = core::makeObject<CountingResolver, CountingResolver>();
    Params params;
    try {
        (serializer().get()->*read)(nullptr, reader.get(), nullptr, params, 0, resolver.get());
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(resolver->resolved == 0);
        return;
    }
    if constexpr (std::is_base_of_v<host::GreltDocumentRef, Params>) {
        ZORV_FUZZ_CHECK(params.path.size() <= 16 && params.name.size() <= 200 * 3);
        ZORV_FUZZ_CHECK(resolver->resolved == (params.name.empty() ? 0 : 1));
    }
}

void readRowContents(std::string_view body) {
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(body, kBodyLimit);
    } catch (const core::Exception&) {
        return;
    }
    host::GreltRowContentsParams params;
    try {
        serializer()->readGetRowContents(nullptr, reader.get(), nullptr, params);
    } catch (const core::Exception&) {
        return;
    }
    ZORV_FUZZ_CHECK(params.rows.size() <= 10'000 && params.columns.size() <= 10'000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    if (size == 0) return 0;
    const std::string_view body = bytesOf(data + 1, size - 1);
    using S = host::IGreltSerializer;
    switch (data[0] % 8) {
        case 0: readRowContents(body); break;
        case 1: readWith<host::GreltRangeParams>(body, &S::readMerge); break;
        case 2: readWith<host::GreltDocumentParams>(body, &S::readGetDrawingRect); break;
        case 3: readWith<host::GreltWriteParams>(body, &S::readWrite); break;
        case 4: readWith<host::GreltOpenToLevelParams>(body, &S::readOpenToLevel); break;
        case 5: readWith<host::GreltReplaceParams>(body, &S::readReplace); break;
        case 6: readWith<host::GreltDrawingsArrangeParams>(body, &S::readAlignDrawings); break;
        default: readWith<host::GreltErasePrintParams>(body, &S::readErasePrintObj); break;
    }
    return 0;
}
