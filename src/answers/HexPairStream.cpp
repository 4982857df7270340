#include "answers/HexPairStream.h"

#include <cstdint>

#include "core/Exception.h"
#include "module/ZorvModule.h"

namespace zorvcore {

void decodeHexPairStream(core::ComPtr<core::IInputStream>& in, core::ComPtr<core::IOutputStream>& out) {
    struct ReleaseBoth {
        core::ComPtr<core::IInputStream>& in;
        core::ComPtr<core::IOutputStream>& out;
        ~ReleaseBoth() {
            in.reset();
            out.reset();
        }
    } release{in, out};
    if (!in || !out) throwIllegalArgument("in && out");

    constexpr std::size_t kBlockSize = 16384;
    // One byte in front of each block holds the half of a pair that the
    // previous read ended on, so a pair is never split between reads.
    std::uint8_t block[kBlockSize + 1];
    std::uint8_t decoded[kBlockSize / 2 + 1];
    std::size_t carried = 0;
    for (;;) {
        std::size_t read = in->read(block + carried, kBlockSize);
        if (read == 0) break;
        std::size_t total = carried + read;
        std::size_t pairs = total / 2;
        for (std::size_t i = 0; i < pairs; ++i)
            decoded[i] = static_cast<std::uint8_t>((block[2 * i] - 3) * 16 + block[2 * i + 1]);
        if (pairs) out->write(decoded, pairs);
        carried = total % 2;
        if (carried) block[0] = block[total - 1];
    }
    // A final byte without a partner encodes nothing and is dropped.
}

core::ComPtr<core::IRandomAccessStream> decodeHexPairFile(core::IRandomAccessStream* source) {
    auto file = core::create_unnamed_temp_file();
    auto in = core::query<core::IInputStream>(source);
    auto out = core::query<core::IOutputStream>(file.get());
    if (!in || !out) throwAssertionFailure("hexPairStreams != nullptr");
    decodeHexPairStream(in, out);
    file->flush();
    file->seek(0);
    return file;
}

}  // namespace zorvcore
