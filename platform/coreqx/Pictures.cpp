// Picture objects over stored data: the data is read once and its format
// recognised by its signature (PNG, GIF, JPEG, BMP, TIFF, or a zip holding a picture
// for each of several scales).
#include <string>
#include <string_view>

#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/Application.h"
#include "tova/tova.h"

namespace core {

namespace {

// Pictures beyond this size are not read.
constexpr std::uint64_t kMaxPictureSize = 64ull * 1024 * 1024;

struct Signature {
    std::string_view bytes;
    std::u16string_view format;
};
constexpr Signature kSignatures[] = {
    {std::string_view("\x89PNG\r\n\x1a\n", 8), u"png"},
    {"GIF87a", u"gif"},
    {"GIF89a", u"gif"},
    {"\xFF\xD8\xFF", u"jpeg"},
    {"BM", u"bmp"},
    {std::string_view("II*\0", 4), u"tiff"},
    {std::string_view("MM\0*", 4), u"tiff"},
    {std::string_view("PK\x03\x04", 4), u"zip"},
    {std::string_view("PK\x05\x06", 4), u"zip"},  // a zip without entries
};

class StoredPicture final : public Counted<IQelPicture> {
public:
    StoredPicture(WString format, NString data) : format_(std::move(format)), data_(std::move(data)) {}

    WString getFormat() override { return format_; }
    NString getData() override { return data_; }

private:
    const WString format_;
    const NString data_;
};

// The whole content of a stream from its start, its position kept.
NString readFromStart(IRandomAccessStream* stream) {
    if (stream->size() > kMaxPictureSize) throw FileException(u"The picture is larger than 64 MiB");
    const std::uint64_t at = stream->position();
    stream->seek(0);
    NString data = read_all(stream);
    stream->seek(at);
    if (data.size() > kMaxPictureSize) throw FileException(u"The picture is larger than 64 MiB");
    return data;
}

NString storedData(IUnknown* stored) {
    try {
        if (const auto binary = query<IBinaryDataValue>(stored)) {
            const auto stream = binary->getStream();
            if (!stream) throw FileException(u"The stored value has no data");
            return readFromStart(stream.get());
        }
        if (const auto stream = query<IRandomAccessStream>(stored)) return readFromStart(stream.get());
    } catch (const FileException&) {
        throw;
    } catch (const Exception& e) {
        throw FileException(u"The picture cannot be read: " + e.description());
    }
    throw FileException(u"The stored object holds no data to make a picture of");
}

}  // namespace

ComPtr<IQelPicture> create_qel_picture_direct(IUnknown* stored) {
    NString data = storedData(stored);
    for (const Signature& signature : kSignatures)
        if (std::string_view(data).starts_with(signature.bytes))
            return ComPtr<IQelPicture>(new StoredPicture(WString(signature.format), std::move(data)));
    throw FileException(u"The data is no picture: neither PNG, GIF, JPEG, BMP, TIFF nor a zip of pictures");
}

// The data is read whole, so the picture does not depend on the file afterwards.
ComPtr<IQelPicture> create_qel_picture_with_copy_file(IUnknown* file) { return create_qel_picture_direct(file); }

}  // namespace core
