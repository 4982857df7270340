// The platform's own spreadsheet file read into a document. A file it
// accepts is written again to a file that reads back to the same sheet; a
// refused file raises core::FileException and leaves the document as it was.
// Input: the file's bytes.
#include "FuzzSupport.h"
#include "GreltDocuments.h"
#include "core/Exception.h"
#include "host/Application.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    host::GreltSheet before;
    before.title = u"before";
    before.rows = before.columns = 1;
    const std::string beforeFile = host::writeGreltFile(before);
    const auto document = host::createGreltDocument(before);
    const auto file = core::create_memory_stream();
    core::write_all(file.get(), bytesOf(data, size));
    try {
        core::query<host::IGreltDocument>(document.get())->read(file.get(), true);
    } catch (const core::FileException&) {
        ZORV_FUZZ_CHECK(host::writeGreltFile(document->sheet()) == beforeFile);
        return 0;
    }
    const std::string written = host::writeGreltFile(document->sheet());
    ZORV_FUZZ_CHECK(host::writeGreltFile(host::parseGreltFile(written)) == written);
    return 0;
}
