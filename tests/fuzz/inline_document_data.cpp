// A document given inline as JSON of a document type: whatever the text,
// reading it gives a document of the type named, nothing, or the reader's
// or the document's refusal — never an object of another kind.
// Input: one byte choosing the type, then the JSON text.
#include "FuzzSupport.h"
#include "NoInfoBaseRequestContext.h"
#include "core/Exception.h"
#include "host/Charts.h"
#include "host/Documents.h"
#include "host/Grelt.h"
#include "servers/root/DocumentData.h"

using namespace zorvfuzz;

namespace {

// The platform's data-object source of a request.
class Source : public zorvtest::TestObject<host::IKeboSource> {
public:
    core::ComPtr<host::IDataObjectFactory> getSerializer() override {
        return core::createObject<host::IDataObjectFactory>(host::IDataObjectFactory::clsid);
    }
};

class Request : public zorvtest::NoInfoBaseRequestContext {
public:
    core::ComPtr<core::IUnknown> getKeboSource() override {
        return core::ComPtr<core::IUnknown>(static_cast<host::IKeboSource*>(&source));
    }
    Source source;
};

template <class I>
bool answers(const host::Value& value) {
    return static_cast<bool>(value.as<I>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    if (size == 0) return 0;
    const struct {
        core::Guid type;
        bool (*check)(const host::Value&);
    } types[] = {
        {host::kTextDocumentTypeId, &answers<host::ITextDocument>},
        {host::kFormattedDocumentTypeId, &answers<host::IFormattedDocument>},
        {host::kGreltDocumentTypeId, &answers<host::IGreltDocument>},
        {host::kGraphicalSchemeTypeId, &answers<host::IGraphicalScheme>},
    };
    const auto& chosen = types[data[0] % 4];
    zorvcore::DocumentFieldMap fields{{u"data", utf8(bytesOf(data + 1, size - 1))},
                                      {u"#data", core::to_string(chosen.type)}};
    Request request;
    host::Value value;
    try {
        ZORV_FUZZ_CHECK(zorvcore::readInlineDocumentData(&request, fields, value));
    } catch (const core::Exception&) {
        return 0;
    }
    ZORV_FUZZ_CHECK(value.isEmpty() || chosen.check(value));
    return 0;
}
