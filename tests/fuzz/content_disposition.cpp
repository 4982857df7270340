// The Content-Disposition value of downloads, composed by the HTTP utility
// and by the file-name rule of the file servers: whatever the name, the
// disposition and the user agent, the value is one header line (no control
// character), starts with the disposition, and every quoted string in it
// ends where it should (quotes inside are escaped).
// Input: the disposition on the first line, the user agent on the second,
// the file name (UTF-16 code units) after it.
#include "FuzzSupport.h"
#include "host/Files.h"
#include "servers/shared/FileDownloadAnswer.h"

using namespace zorvfuzz;

namespace {

void checkHeaderValue(std::string_view value) {
    for (char c : value) ZORV_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    // Outside a quoted string a quote opens one; inside, a backslash escapes
    // the next character and a quote closes it. Every string closes.
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (quoted && value[i] == '\\') {
            ++i;
            ZORV_FUZZ_CHECK(i < value.size());
        } else if (value[i] == '"') {
            quoted = !quoted;
        }
    }
    ZORV_FUZZ_CHECK(!quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fields(bytesOf(data, size), 3);
    std::string disposition;
    for (char c : parts[0])
        if (c != '"' && c != ';' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) disposition += c;
    const WString agent = utf8(parts[1]);
    const WString name = utf16(parts[2]);

    auto* utility = process().queryService<host::IHttpUtility>();
    ZORV_FUZZ_CHECK(utility != nullptr);
    const core::NString composed = utility->composeContentDisposition(core::NString(disposition), name, {}, agent);
    checkHeaderValue(composed);

    core::NString appended(disposition);
    zorvcore::appendDownloadFileName(appended, name, agent);
    checkHeaderValue(appended);
    ZORV_FUZZ_CHECK(std::string_view(appended).starts_with(disposition));
    return 0;
}
