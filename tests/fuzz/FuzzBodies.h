// The host's reader of a request body, over the bytes of an input, as the
// resource serializers get it.
#pragma once
#include <cstdint>
#include <string_view>

#include "XmlStreams.h"
#include "core/Streams.h"
#include "coreqx/Counted.h"
#include "host/NamedObjects.h"

namespace zorvfuzz {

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
