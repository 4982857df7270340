// The id of a picture-collection picture as its path writes it ("_" for
// every ":"): an id that parses reads back from its own text as the same
// id, and a picture of a collection that lacks it is the empty picture.
#include <algorithm>

#include "FuzzSupport.h"
#include "core/Streams.h"
#include "host/Forms.h"
#include "servers/pictures/PictureRendering.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    WString text = utf8(bytesOf(data, size));
    std::replace(text.begin(), text.end(), u'_', u':');
    host::CompositeID id;
    if (!host::parseCompositeIdText(text, id)) return 0;
    host::CompositeID again;
    ZORV_FUZZ_CHECK(host::parseCompositeIdText(host::compositeIdText(id), again));
    ZORV_FUZZ_CHECK(again.type == id.type && again.objectId == id.objectId);
    core::ComPtr<core::IUnknown> file;
    WString mimeType = u"kept";
    zorvcore::renderPicture(file, core::QelPicture::fromCollection(host::compositeIdText(id)), nullptr,
                            core::ParamMap(), mimeType, true, WString());
    const auto empty = core::query<core::IRandomAccessStream>(file.get());
    ZORV_FUZZ_CHECK(empty && mimeType == u"kept");
    return 0;
}
