// Point references of the command interface and the platform's identifier
// text: a text either parses or leaves the record as it was; a parsed
// identifier's text parses back to the same identifier.
// Input: the text (UTF-8).
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "host/CommandInterface.h"
#include "host/Forms.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const WString text = utf8(bytesOf(data, size));
    const core::ComPtr<host::ICmiSerializer> serializer = host::createCmiSerializer();
    const core::Guid kept = core::guid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    host::NavigationPointRef point;
    point.section = kept;
    if (!serializer->parsePointRef(text, point)) ZORV_FUZZ_CHECK(point.section == kept && point.item.type == 0);

    host::CompositeID id;
    id.type = 77;
    if (!host::parseCompositeIdText(text, id)) {
        ZORV_FUZZ_CHECK(id.type == 77 && id.objectId.isNull());
        return 0;
    }
    host::CompositeID again;
    ZORV_FUZZ_CHECK(host::parseCompositeIdText(host::compositeIdText(id), again));
    ZORV_FUZZ_CHECK(again.type == id.type && again.objectId == id.objectId);
    return 0;
}
