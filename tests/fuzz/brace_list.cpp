// The brace-list reader ({1,"text",{nested},guid}): driven over any text by
// a sequence of reads, it answers values or raises core::Exception, and
// never reads outside the text; what the writer writes reads back the same.
// Input: the reads, one letter each ({ begin list, } end list, e at end,
// u/i/l/q unsigned 32/signed 32/signed 64/unsigned 64, b bool, s text,
// g GUID, k skip), then (after a line feed) the list text.
#include "FuzzSupport.h"
#include "core/Guid.h"
#include "core/ListStream.h"

using namespace zorvfuzz;

namespace {

void readBy(std::string_view reads, std::string_view text) {
    core::ListInStream in(text);
    try {
        for (char r : reads) {
            switch (r) {
                case '{': in.beginList(); break;
                case '}': in.endList(); break;
                case 'e': in.atListEnd(); break;
                case 'u': in.readU32(); break;
                case 'i': in.readI32(); break;
                case 'l': in.readI64(); break;
                case 'q': in.readU64(); break;
                case 'b': in.readBool(); break;
                case 's': in.readString(); break;
                case 'g': in.readGuid(); break;
                default: in.skipValue(); break;
            }
        }
    } catch (const core::Exception&) {
    }
}

// Every ';'-separated piece of the text written as a text, a number and a
// GUID in a list of its own, then read back.
void checkRoundTrip(std::string_view text) {
    std::vector<WString> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(';', start);
        pieces.push_back(utf8(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const core::Guid id = core::guid("5C3E9A41-0B7D-4E2F-9A86-1D2C3B4A5F60");
    core::ListOutStream out;
    out.beginList();
    for (const WString& piece : pieces) {
        out.beginList();
        out.writeString(piece);
        out.writeI64(-static_cast<std::int64_t>(piece.size()) * 7919);
        out.writeGuid(id);
        out.endList();
    }
    out.endList();

    core::ListInStream in(out.text());
    in.beginList();
    for (const WString& piece : pieces) {
        ZORV_FUZZ_CHECK(!in.atListEnd());
        in.beginList();
        ZORV_FUZZ_CHECK(in.readString() == piece);
        ZORV_FUZZ_CHECK(in.readI64() == -static_cast<std::int64_t>(piece.size()) * 7919);
        ZORV_FUZZ_CHECK(in.readGuid() == id);
        ZORV_FUZZ_CHECK(in.atListEnd());
        in.endList();
    }
    ZORV_FUZZ_CHECK(in.atListEnd());
    in.endList();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fields(bytesOf(data, size), 2);
    readBy(parts[0], parts[1]);
    // Skipping whatever the text holds, value by value, at the top level.
    readBy(std::string(parts[1].size() + 1, 'k'), parts[1]);
    checkRoundTrip(parts[1]);
    return 0;
}
