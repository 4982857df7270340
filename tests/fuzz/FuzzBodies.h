// The host's reader of a request body, over the bytes of an input, as the
// resource serializers get it.
#pragma once
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "XmlStreams.h"
#include "core/Streams.h"
#include "coreqx/Counted.h"
#include "host/NamedObjects.h"

namespace zorvfuzz {

// Runs one reader on a body: true when it took the body; a reader that
// refuses it with core::Exception must leave its record as it was.
template <class Read, class Check>
bool attempt(Read&& read, Check&& unchanged) {
    try {
        read();
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(unchanged());
        return false;
    }
    return true;
}

inline core::ComPtr<xml2::IXmlReader> bodyReader(std::string_view body, std::uint64_t limit) {
    const core::ComPtr<core::IRandomAccessStream> stream = core::create_memory_stream();
    core::write_all(stream.get(), body);
    stream->seek(0);
    return host::createXmlBodyReader(stream, limit);
}

// A resolver of record names that finds nothing and counts the names it was asked.
class CountingResolver final : public core::Counted<host::IContextObjectResolver> {
public:
    void resolve(core::ComPtr<core::IUnknown>& object, const core::NString&) override {
        ++resolved;
        object.reset();
    }
    int resolved = 0;
};

}  // namespace zorvfuzz
