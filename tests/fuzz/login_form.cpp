// The form login's body reader over any first line a browser may post: it
// never fails, a later field wins over an earlier one, the switch keeps its
// three values and the segment walk yields only non-empty runs without '&'.
#include "FuzzSupport.h"
#include "servers/root/LoginForm.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto line = bytesOf(data, size);
    const zorvcore::LoginFormFields fields = zorvcore::parseLoginForm(line);
    ZORV_FUZZ_CHECK(fields.connectionSpeed.empty() || fields.connectionSpeed == u"low" ||
                    fields.connectionSpeed == u"normal");

    const WString text = utf8(line);
    std::u16string_view cursor(text), segment;
    std::size_t total = 0;
    while (zorvcore::nextQuerySegment(cursor, segment)) {
        ZORV_FUZZ_CHECK(!segment.empty());
        ZORV_FUZZ_CHECK(segment.find(u'&') == std::u16string_view::npos);
        total += segment.size();
        ZORV_FUZZ_CHECK(total <= text.size());
    }
    ZORV_FUZZ_CHECK(cursor.empty());

    // A field appended after the line replaces what the line said.
    const std::string appended = std::string(line.substr(0, line.find("\r\n"))) + "&usr=zz";
    ZORV_FUZZ_CHECK(zorvcore::parseLoginForm(appended).user == u"zz");
    return 0;
}
