// renderPicture over arbitrary stored bytes, as convertPicture draws a
// picture of the temporary storage: converted as stored, and drawn to a
// small size. Bytes that are no picture it reads raise core::Exception;
// a drawn picture is a PNG of the size asked for.
#include "FuzzSupport.h"
#include "core/Streams.h"
#include "servers/pictures/PictureRendering.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    auto stored = core::create_memory_stream();
    core::write_all(stored.get(), bytesOf(data, size));
    stored->seek(0);
    core::QelPicture picture;
    try {
        picture = core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(stored.get()));
    } catch (const core::Exception&) {
        return 0;
    }
    for (const char* query : {"", "w=3&h=2"}) {
        core::ComPtr<core::IUnknown> file;
        WString mimeType;
        try {
            zorvcore::renderPicture(file, picture, nullptr, core::ParamMap::fromQuery(query), mimeType, true,
                                    WString());
        } catch (const core::Exception&) {
            continue;
        }
        const auto drawn = core::query<core::IRandomAccessStream>(file.get());
        ZORV_FUZZ_CHECK(drawn);
        if (*query) {
            const std::string bytes = core::read_all(drawn.get());
            ZORV_FUZZ_CHECK(mimeType == u"image/png" && bytes.size() >= 24 && bytes.compare(1, 3, "PNG") == 0);
            ZORV_FUZZ_CHECK(static_cast<unsigned char>(bytes[19]) == 3 && static_cast<unsigned char>(bytes[23]) == 2);
        }
    }
    return 0;
}
