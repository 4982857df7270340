// The two-characters-per-byte decoder of binary parameters: whatever the
// text and however the stream hands it out, every pair becomes its byte, a
// final odd character is dropped, and both streams are released.
// Input: one byte choosing the read size, one choosing how often the text
// repeats (to cross the decoder's blocks), then the text.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "TestObjects.h"
#include "answers/HexPairStream.h"

using namespace zorvfuzz;

namespace {

class ChunkedInput : public zorvtest::TestObject<core::IInputStream> {
public:
    ChunkedInput(const std::string& data, std::size_t chunk) : data_(data), chunk_(chunk) {}
    std::size_t read(void* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const std::string& data_;
    std::size_t chunk_, pos_ = 0;
};

class CollectingOutput : public zorvtest::TestObject<core::IOutputStream> {
public:
    void write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
    void flush() override {}
    std::string bytes;
};

constexpr std::size_t kReadSizes[] = {1, 2, 3, 7, 64, 4095, 4096, 8191, 8192, 16383, 16384, 16385, 1 << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = kReadSizes[data[0] % std::size(kReadSizes)];
    const std::size_t repeats = 1 + data[1] % 16;
    std::string text;
    for (std::size_t i = 0; i < repeats; ++i) text.append(bytesOf(data + 2, size - 2));

    ChunkedInput input(text, chunk);
    CollectingOutput output;
    core::ComPtr<core::IInputStream> in(&input);
    core::ComPtr<core::IOutputStream> out(&output);
    zorvcore::decodeHexPairStream(in, out);
    ZORV_FUZZ_CHECK(!in && !out);
    ZORV_FUZZ_CHECK(input.references == 1 && output.references == 1);

    ZORV_FUZZ_CHECK(output.bytes.size() == text.size() / 2);
    for (std::size_t i = 0; i < output.bytes.size(); ++i) {
        const auto high = static_cast<unsigned char>(text[2 * i]), low = static_cast<unsigned char>(text[2 * i + 1]);
        const auto expected = static_cast<unsigned char>((high - 3) * 16 + low);
        ZORV_FUZZ_CHECK(static_cast<unsigned char>(output.bytes[i]) == expected);
    }
    return 0;
}
