// Streaming XML over request and answer bodies (libxml2), for the stream
// service and its tests.
#pragma once
#include <cstdint>

#include "components/Xml.h"
#include "core/Streams.h"

namespace host {

using core::ComPtr;

// A reader of the XML in `body` from its current position, read in pieces as
// the reader moves on. It refuses documents with a document type declaration
// and never loads or expands entities; malformed input and input beyond
// `inputLimit` bytes raise xml2::XMLException. Also answers kebo::IFactorySource.
ComPtr<xml2::IXmlReader> createXmlBodyReader(ComPtr<core::IRandomAccessStream> body, std::uint64_t inputLimit);

// A writer of a UTF-8 XML document into `body`, handed on in pieces as it
// grows. Prefixes come from the namespaces declared with writeNamespace; an
// element of a namespace without one declares it as the default. Also
// answers kebo::IFactorySource.
ComPtr<xml2::IXmlWriter> createXmlBodyWriter(ComPtr<core::IOutputStream> body);

}  // namespace host
