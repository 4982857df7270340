// The data path of a settings export: whatever the text, every piece
// between ";" gives one identifier, and a piece that is no identifier's
// text gives the default one (type 0, the null UUID, the flag set).
// Input: the text (UTF-16 code units).
#include <algorithm>

#include "FuzzSupport.h"
#include "servers/dcs/DcsSettingsCommands.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const WString text = utf16(bytesOf(data, size));
    const auto path = zorvcore::DcsSettingsCommands::parseDataPath(text);
    const std::size_t pieces = text.empty() ? 0 : std::count(text.begin(), text.end(), u';') + 1;
    ZORV_FUZZ_CHECK(path.size() == pieces);
    std::size_t start = 0;
    for (const host::CompositeID& id : path) {
        const std::size_t end = std::min(text.find(u';', start), text.size());
        host::CompositeID parsed;
        if (!host::parseCompositeIdText(std::u16string_view(text).substr(start, end - start), parsed))
            ZORV_FUZZ_CHECK(id.type == 0 && id.objectId.isNull() && id.flag);
        start = end + 1;
    }
    return 0;
}
