// The XML reader of request bodies: the stream service's openRequestReader
// over a POST body, read to its end the way the data-object readers read
// (nodes, names, values, attributes, element texts). A malformed or refused
// document raises core::Exception; nothing else may happen.
// Input: the body.
#include "FuzzSupport.h"
#include "HttpRequestImpl.h"
#include "components/Xml.h"
#include "core/Streams.h"
#include "host/Services.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    auto* streams = core::queryService<host::IStreamService>();
    ZORV_FUZZ_CHECK(streams != nullptr);

    host::RequestData request;
    request.method = "POST";
    request.target = "/qorib/e1/data";
    request.body = core::create_memory_stream();
    core::write_all(request.body.get(), bytesOf(data, size));
    request.body->seek(0);
    auto httpRequest = host::createHttpRequest(std::move(request));

    try {
        auto reader = streams->openRequestReader(nullptr, httpRequest.get());
        if (!reader) {
            ZORV_FUZZ_CHECK(size == 0);
            return 0;
        }
        // A byte of the input decides, node by node, whether the element's text is read at once.
        std::size_t node = 0;
        while (reader->read()) {
            const xml2::XmlNodeType type = reader->nodeType();
            reader->localName();
            reader->namespaceUri();
            reader->value();
            reader->depth();
            reader->lineNumber();
            reader->columnNumber();
            if (type == xml2::XmlNodeType::Element) {
                WString value;
                reader->getAttribute(u"type", u"http://www.w3.org/2001/XMLSchema-instance", value);
                reader->getAttribute(u"nil", {}, value);
                if (data[node++ % size] & 1) reader->readElementText();
            }
        }
        ZORV_FUZZ_CHECK(!reader->read());  // stays at the end
    } catch (const core::Exception&) {
    }
    return 0;
}
