// The table identity of a `tableName` query: its `id` and `cat` texts (their
// bytes as UTF-8 and as UTF-16). An id is the null UUID unless it spells a
// UUID, whose text form then reads back to it; a category is the leading
// decimal of its text, at most the largest 32-bit value.
// Input: the id text, a line feed, the category text.
#include "FuzzSupport.h"
#include "servers/dlist/TableNameCommands.h"

using namespace zorvfuzz;
using zorvcore::TableNameCommands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fields(bytesOf(data, size), 2);
    for (const WString& text : {utf8(parts[0]), utf16(parts[0])}) {
        const core::Guid id = TableNameCommands::tableId(text);
        core::Guid parsed;
        if (core::from_string(std::u16string_view(text), parsed)) {
            ZORV_FUZZ_CHECK(id == parsed);
            core::Guid again;
            ZORV_FUZZ_CHECK(core::from_string(std::u16string_view(core::to_string(id)), again) && again == id);
        } else {
            ZORV_FUZZ_CHECK(id.isNull());
        }
    }
    for (const WString& text : {utf8(parts[1]), utf16(parts[1])}) {
        const std::uint32_t category = TableNameCommands::tableCategory(text);
        std::size_t consumed = 0;
        const std::uint64_t value = core::string_toui64(text, &consumed);
        ZORV_FUZZ_CHECK(consumed != 0 || category == 0);
        ZORV_FUZZ_CHECK(value > 0xFFFFFFFFull ? category == 0xFFFFFFFFu : category == value);
    }
    return 0;
}
