// The stored form of a request, for hosts that hand requests over as data.
#include <cstring>
#include <limits>

#include "HttpRequestImpl.h"
#include "core/Exception.h"

namespace host {
namespace {

// Writes a request as one flat binary record and reads it back. The order is marker, version,
// method, target, header count and pairs, remote address, body; a number takes 8 bytes and a text
// is its length followed by its bytes. Writer and reader must change together, since no field
// carries a tag. The reader counts down the bytes left in the stream and checks stated lengths
// against that count before it acts on them.
constexpr char kMagic[4] = {'Z', 'R', 'E', 'Q'};
constexpr std::uint32_t kVersion = 1;
// In bytes, 67108864; tested when a text is read, before its string is sized.
constexpr std::uint64_t kMaxText = 64 * 1024 * 1024;

void writeBytes(core::IOutputStream* out, const void* data, std::size_t size) {
    if (size) out->write(data, size);
}
void writeNumber(core::IOutputStream* out, std::uint64_t value) {
    unsigned char bytes[8];
    // The lowest byte goes first whatever the byte order of the machine: 258 becomes 02 01 and six
    // zero bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    writeBytes(out, bytes, 8);
}
void writeText(core::IOutputStream* out, std::string_view text) {
    writeNumber(out, text.size());
    writeBytes(out, text.data(), text.size());
}

class Reader {
public:
    // Counts from the current position, so a record may start inside a stream, though it has to
    // reach the stream's end.
    explicit Reader(core::IRandomAccessStream* in) : in_(in), remaining_(in->size() - in->position()) {}
    bool bytes(void* data, std::size_t size) {
        if (size > remaining_) return false;
        auto* p = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            // A read may deliver less than asked, so the loop goes on until the block is full; 0
            // means that the stream ended early.
            std::size_t n = in_->read(p + done, size - done);
            if (n == 0) return false;
            done += n;
        }
        remaining_ -= size;
        return true;
    }
    bool number(std::uint64_t& value) {
        unsigned char b[8];
        if (!bytes(b, 8)) return false;
        value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t(b[i]) << (8 * i);
        return true;
    }
    bool text(std::string& value) {
        std::uint64_t size;
        // The length is tested before the resize, so a wrong one costs no memory.
        if (!number(size) || size > kMaxText || size > remaining_) return false;
        value.resize(size);
        return bytes(value.data(), size);
    }
    std::uint64_t remaining() const { return remaining_; }

private:
    core::IRandomAccessStream* in_;
    std::uint64_t remaining_;
};

}  // namespace

void writeRequestData(const RequestData& data, core::IOutputStream* out) {
    writeBytes(out, kMagic, sizeof kMagic);
    writeNumber(out, kVersion);
    writeText(out, data.method);
    writeText(out, data.target);
    writeNumber(out, data.headers.size());
    for (const auto& [name, value] : data.headers) {
        writeText(out, name);
        writeText(out, value);
    }
    writeText(out, data.remoteAddress);
    if (!data.body) {
        // The largest number stands for "no body", which keeps it apart from an empty body of size
        // 0.
        writeNumber(out, std::numeric_limits<std::uint64_t>::max());
        return;
    }
    data.body->seek(0);
    writeNumber(out, data.body->size());
    char buffer[65536];
    while (std::size_t n = data.body->read(buffer, sizeof buffer)) writeBytes(out, buffer, n);
    data.body->seek(0);
}

bool readRequestData(core::IRandomAccessStream* in, RequestData& data) {
    Reader reader(in);
    char magic[4];
    std::uint64_t version, headerCount, bodySize;
    if (!reader.bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
    if (!reader.number(version) || version != kVersion) return false;
    RequestData result;
    if (!reader.text(result.method) || !reader.text(result.target) || !reader.number(headerCount)) return false;
    // A header takes at least 16 bytes, the two lengths of its texts: with 40 bytes left a count
    // of 3 is refused, as 40 / 16 is 2.
    if (headerCount > reader.remaining() / 16) return false;
    for (std::uint64_t i = 0; i < headerCount; ++i) {
        std::string name, value;
        if (!reader.text(name) || !reader.text(value)) return false;
        result.headers.emplace_back(std::move(name), std::move(value));
    }
    if (!reader.text(result.remoteAddress) || !reader.number(bodySize)) return false;
    if (bodySize != std::numeric_limits<std::uint64_t>::max()) {
        // The body is the last field and must fill the rest exactly; extra bytes are refused as
        // well as missing ones.
        if (bodySize != reader.remaining()) return false;
        result.body = core::create_unnamed_temp_file();
        char buffer[65536];
        for (std::uint64_t left = bodySize; left;) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
            if (!reader.bytes(buffer, n)) return false;
            result.body->write(buffer, n);
            left -= n;
        }
        result.body->seek(0);
    } else if (reader.remaining() != 0) {
        return false;
    }
    // The caller's data changes only here, so a refused record leaves it as it was.
    data = std::move(result);
    return true;
}

}  // namespace host
