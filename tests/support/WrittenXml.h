// The text of an XML document that a test writes through the host's body writer.
#pragma once
#include <functional>
#include <string>

#include "XmlStreams.h"
#include "components/Xml.h"
#include "core/Streams.h"

namespace zorvtest {

inline std::string writtenXml(const std::function<void(xml2::IXmlWriter*)>& write) {
    const core::ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();
    const core::ComPtr<xml2::IXmlWriter> writer = host::createXmlBodyWriter(core::query<core::IOutputStream>(body.get()));
    write(writer.get());
    writer->close();
    body->seek(0);
    return core::read_all(body.get());
}

}  // namespace zorvtest
