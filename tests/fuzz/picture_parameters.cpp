// renderPicture over a small PNG with the query parameters of the input
// (the colour "fg", sizes, glyphs, frames, flags). A request it refuses
// raises core::Exception (the size limit, a malformed boolean); one it
// takes gives a file that holds a picture.
#include "FuzzSupport.h"
#include "core/Streams.h"
#include "servers/pictures/PictureRendering.h"

using namespace zorvfuzz;

namespace {

// A 2 x 2 PNG, red and clear pixels.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00,
    0x16, 0x49, 0x44, 0x41, 0x54, 0x08, 0x99, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x08, 0x18, 0x18, 0x18, 0x18,
    0xFE, 0x33, 0x30, 0x00, 0x00, 0x2B, 0xF4, 0x04, 0xFC, 0x6E, 0x1A, 0xCE, 0x4A, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng));
    stream->seek(0);
    const core::QelPicture picture(core::QelPicture::kObject, core::create_qel_picture_direct(stream.get()));
    const core::ParamMap parameters = core::ParamMap::fromQuery(bytesOf(data, size));
    core::ComPtr<core::IUnknown> file;
    WString mimeType;
    try {
        zorvcore::renderPicture(file, picture, nullptr, parameters, mimeType, size % 2 == 0, u"Mozilla/5.0");
    } catch (const core::Exception&) {
        return 0;
    }
    const auto drawn = core::query<core::IRandomAccessStream>(file.get());
    ZORV_FUZZ_CHECK(drawn && drawn->size() > 0);
    return 0;
}
