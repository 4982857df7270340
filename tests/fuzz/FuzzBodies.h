// The host's reader of a request body, over the bytes of an input, as the
// resource serializers get it.
#pragma once
#include <cstdint>
#include <string_view>

#include "XmlStreams.h"
#include "core/Streams.h"

namespace zorvfuzz {

inline core::ComPtr<xml2::IXmlReader> bodyReader(std::string_view body, std::uint64_t limit) {
    const core::ComPtr<core::IRandomAccessStream> stream = core::create_memory_stream();
    core::write_all(stream.get(), body);
    stream->seek(0);
    return host::createXmlBodyReader(stream, limit);
}

}  // namespace zorvfuzz
