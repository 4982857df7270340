// The platform's picture service: the manifest of a picture lists what a
// client needs to fetch and cache it. A single image gives one entry, a zip
// of images one entry per image it holds (read from the zip's central
// directory, each image checked against its CRC). An entry has the texts
// "name" (zip members only), "format", "width" and "height" (PNG and GIF),
// "size" in bytes and "sha1" (hexadecimal).
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "PictureImages.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "coreqx/EvpDigest.h"
#include "host/Application.h"
#include "host/Pictures.h"

namespace host {

namespace {

// Turns a picture value into its size, a stream of its file, a decoded image or a manifest. The
// first three take their bytes from pictureBytes; the manifest call works on the picture object
// and passes its data to zipEntries for a zip or to imageEntry for a single image. zipEntries
// checks the zip's structure and each file in it before imageEntry describes the images. Input
// that breaks these checks ends in unreadable, which throws. The classes keep no state about a
// picture, so the calls need no order.
constexpr std::size_t kMaxZipEntries = 1024;
// An image inside a zip is not inflated beyond this size.
constexpr std::uint64_t kMaxImageSize = 16ull * 1024 * 1024;

[[noreturn]] void unreadable(std::u16string_view reason) {
    throw core::FileException(u"The picture cannot be read: " + WString(reason));
}

// Reads from the last byte down, so the first byte ends up least significant: 34 12 (hexadecimal)
// gives 0x1234. The cast stops bytes above 0x7F from spreading a sign into the value. The length
// is not tested here: the caller must know that at + bytes lies within data, and bytes may be at
// most 4.
std::uint32_t little(std::string_view data, std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}
// The counterpart of little for four bytes: 00 00 01 00 gives 256. The caller checks the length
// here too.
std::uint32_t big(std::string_view data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

WString number(std::uint64_t value) { return core::toWString(value); }

WString formatOf(std::string_view data) {
    if (data.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return u"png";
    if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) return u"gif";
    if (data.starts_with("\xFF\xD8\xFF")) return u"jpeg";
    return {};
}

WString sha1Hex(std::string_view data) {
    core::EvpDigest digest(EVP_sha1());
    digest.add(data.data(), data.size());
    return core::to_hex(digest.value<20>());
}

// The entry of one image; empty when the data is no image.
PictureManifestEntry imageEntry(std::string_view data, const WString& name) {
    const WString format = formatOf(data);
    // An entry made below has at least a format, so callers can take an empty one to mean no
    // image.
    if (format.empty()) return {};
    PictureManifestEntry entry;
    if (!name.empty()) entry.emplace_back(u"name", name);
    entry.emplace_back(u"format", format);
    // PNG: the IHDR chunk first, width and height big-endian; GIF: the
    // logical screen, little-endian.
    if (format == u"png" && data.size() >= 24 && data.substr(12, 4) == "IHDR") {
        entry.emplace_back(u"width", number(big(data, 16)));
        entry.emplace_back(u"height", number(big(data, 20)));
    } else if (format == u"gif" && data.size() >= 10) {
        entry.emplace_back(u"width", number(little(data, 6, 2)));
        entry.emplace_back(u"height", number(little(data, 8, 2)));
    }
    // A JPEG, or a PNG or GIF too short for its header, gets here without width and height.
    entry.emplace_back(u"size", number(data.size()));
    entry.emplace_back(u"sha1", sha1Hex(data));
    return entry;
}

// Inflates in one call into a buffer of exactly the stated size. That buffer is allocated at once,
// so the caller must limit the size first, as zipEntries does.
std::string inflateRaw(std::string_view compressed, std::uint64_t expectedSize) {
    std::string out(static_cast<std::size_t>(expectedSize), '\0');
    z_stream stream{};
    // Negative window bits tell zlib to expect bare deflate data, since a zip member has no zlib
    // header around it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) unreadable(u"the decompressor cannot start");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const std::uint64_t produced = stream.total_out;
    // The inflater is released before the result is judged, since unreadable throws. A member
    // longer than stated never reaches Z_STREAM_END, and a shorter one fails the comparison with
    // expectedSize.
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != expectedSize) unreadable(u"a member of the zip does not inflate");
    return out;
}

// The images of a zip, in the order of its central directory.
void zipEntries(std::string_view zip, PictureManifest& manifest) {
    // The end record (22 bytes and a comment of at most 65535) closes the file.
    constexpr std::size_t kEndSize = 22;
    if (zip.size() < kEndSize) unreadable(u"the zip is truncated");
    std::size_t end = std::string_view::npos;
    // In a zip of 70000 bytes the record can start no earlier than 70000 - 22 - 65535 = 4443, so
    // the search runs from 69978 down to there. A zip of 65557 bytes or less is searched down to
    // 0.
    const std::size_t lowest = zip.size() > kEndSize + 0xFFFF ? zip.size() - kEndSize - 0xFFFF : 0;
    // The + 1 makes up for the decrement inside the condition: a zip of 22 bytes starts at 1 and
    // tests offset 0. Going backwards finds the signature nearest to the end of the file first.
    for (std::size_t at = zip.size() - kEndSize + 1; at-- > lowest;)
        if (little(zip, at, 4) == 0x06054b50) {
            end = at;
            break;
        }
    if (end == std::string_view::npos) unreadable(u"the zip has no central directory");
    const std::uint32_t count = little(zip, end + 10, 2);
    const std::uint32_t directorySize = little(zip, end + 12, 4);
    const std::uint32_t directoryOffset = little(zip, end + 16, 4);
    if (little(zip, end + 4, 2) != 0 || little(zip, end + 6, 2) != 0)
        unreadable(u"a zip spread over several files is not read");
    if (count > kMaxZipEntries) unreadable(u"the zip holds too many members");
    // The sum is made in 64 bits: an offset of 0xFFFFFFFF and a size of 1 would give 0 in 32 bits
    // and pass.
    if (std::uint64_t(directoryOffset) + directorySize > end) unreadable(u"the zip's central directory is misplaced");

    std::size_t at = directoryOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > end || little(zip, at, 4) != 0x02014b50) unreadable(u"the zip's central directory is damaged");
        const std::uint32_t flags = little(zip, at + 8, 2), method = little(zip, at + 10, 2);
        const std::uint32_t crc = little(zip, at + 16, 4);
        const std::uint32_t compressedSize = little(zip, at + 20, 4), size = little(zip, at + 24, 4);
        const std::uint32_t nameLength = little(zip, at + 28, 2), extraLength = little(zip, at + 30, 2),
                            commentLength = little(zip, at + 32, 2);
        const std::uint32_t localOffset = little(zip, at + 42, 4);
        if (at + 46 + nameLength > end) unreadable(u"the zip's central directory is damaged");
        const std::string_view name = zip.substr(at + 46, nameLength);
        // The step to the next record comes before the folder test, so that continue does not read
        // the same record again. With a 9-byte name and neither extra field nor comment it is 46 +
        // 9 = 55 bytes.
        at += 46 + std::size_t(nameLength) + extraLength + commentLength;
        if (name.empty() || name.back() == '/') continue;  // a folder
        if (flags & 1) unreadable(u"an encrypted zip is not read");
        if (size > kMaxImageSize) unreadable(u"a member of the zip is too large");

        if (std::uint64_t(localOffset) + 30 > directoryOffset || little(zip, localOffset, 4) != 0x04034b50)
            unreadable(u"a member of the zip is misplaced");
        // The lengths of name and extra field come from the local header, as its extra field may
        // differ in length from the one in the central directory.
        const std::uint64_t dataOffset =
            std::uint64_t(localOffset) + 30 + little(zip, localOffset + 26, 2) + little(zip, localOffset + 28, 2);
        if (dataOffset + compressedSize > directoryOffset) unreadable(u"a member of the zip is truncated");
        const std::string_view stored = zip.substr(static_cast<std::size_t>(dataOffset), compressedSize);
        // Owns the inflated bytes that data views, so it has to live until the entry is made. For
        // a stored member it stays empty and data points into the zip itself.
        std::string inflated;
        std::string_view data;
        if (method == 0) {
            if (compressedSize != size) unreadable(u"a stored member of the zip has two sizes");
            data = stored;
        } else if (method == 8) {
            inflated = inflateRaw(stored, size);
            data = inflated;
        } else {
            unreadable(u"a member of the zip is compressed in a way that is not read");
        }
        const uLong actual = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        if (actual != crc) unreadable(u"a member of the zip fails its check");
        PictureManifestEntry entry = imageEntry(data, WString::fromUtf8(name));
        // A member that is no image is left out without an error, but only after its size, method
        // and CRC have passed, so one damaged text file still refuses the whole zip.
        if (!entry.empty()) manifest.push_back(std::move(entry));
    }
}

// The stored bytes of a picture (a collection's picture through the
// collection); none for an empty picture or one the collection lacks.
std::optional<std::string> pictureBytes(const core::QelPicture& picture, IPictureCollection* collection,
                                        ComPtr<core::IRandomAccessStream>* opened = nullptr) {
    switch (picture.kind()) {
    case core::QelPicture::kResource:
    case core::QelPicture::kUrl: {
        const auto file = core::query<core::IRandomAccessStream>(
            core::file_system()->openFile(picture.url(), core::IFileSystem::kOpenRead).get());
        if (!file) unreadable(u"the file is no stream");
        if (file->size() > kMaxImageSize) unreadable(u"the picture is too large");
        // The file is read from its start and then rewound, so that a caller who asks for opened
        // gets the stream ready to read.
        file->seek(0);
        std::string data = core::read_all(file.get());
        file->seek(0);
        if (opened) *opened = file;
        return data;
    }
    case core::QelPicture::kObject:
        if (!picture.object()) return std::nullopt;
        return std::string(picture.object()->getData());
    case core::QelPicture::kCollection: {
        CompositeID id;
        if (!collection || !parseCompositeIdText(picture.collectionId(), id)) return std::nullopt;
        core::QelPicture stored;
        collection->getPicture(id, stored);
        // A collection that answers with another collection reference gives no picture, so the
        // call below goes at most one level deep.
        if (stored.kind() == core::QelPicture::kCollection) return std::nullopt;
        return pictureBytes(stored, collection, opened);
    }
    default: return std::nullopt;
    }
}

constexpr std::int32_t kDefaultGlyphSide = 16;

class PictureFormatService final : public core::Counted<IPictureFormatService> {
public:
    // Every picture may be mirrored and recoloured; none is drawn right to
    // left of its own; the glyph cells are 16 pixels square.
    void getPictureInfo(const core::QelPicture& picture, IPictureCollection* collection, core::IUnknown*, bool, bool,
                        std::int32_t, std::int32_t, std::int32_t, bool, PictureInfo& info) override {
        info = PictureInfo{};
        info.mirrorable = info.recolorable = true;
        if (const auto bytes = pictureBytes(picture, collection)) pingPictureSize(*bytes, info.width, info.height);
    }
    void getPictureFile(ComPtr<core::IUnknown>& file, const core::QelPicture& picture, core::IUnknown*, bool,
                        IPictureCollection* collection, std::int32_t, std::int32_t, std::int32_t, bool, bool, bool,
                        bool, std::int32_t, bool) override {
        file = nullptr;
        ComPtr<core::IRandomAccessStream> opened;
        const auto bytes = pictureBytes(picture, collection, &opened);
        if (!bytes) return;
        // Only a picture read from a file comes with a stream. The bytes of an object go into a
        // new memory stream, which is rewound after the writing.
        if (!opened) {
            opened = core::create_memory_stream();
            core::write_all(opened.get(), *bytes);
            opened->seek(0);
        }
        file = ComPtr<core::IUnknown>(opened.get());
    }
    std::int32_t getFileFormat(core::IUnknown* file) override {
        const auto stream = core::query<core::IRandomAccessStream>(file);
        if (!stream) return kPictureFormatNone;
        // The position is put back after the read, so that asking for the format does not disturb
        // another reader of the stream. A file shorter than 64 bytes passes on just the bytes
        // read.
        const std::uint64_t at = stream->position();
        char head[64];
        stream->seek(0);
        const std::size_t read = stream->read(head, sizeof head);
        stream->seek(at);
        return pictureFormatOfBytes(std::string_view(head, read));
    }
    void getImage(ComPtr<IPictureImage>& image, const core::QelPicture& picture, IPictureCollection* collection,
                  std::int32_t, std::int32_t, std::int32_t, bool, bool, bool, bool, bool multiFrame) override {
        image = nullptr;
        const auto bytes = pictureBytes(picture, collection);
        if (!bytes) return;
        // Every frame is decoded, so that the image tells how many it has.
        (void)multiFrame;
        image = decodePictureImage(*bytes, true);
        // The coordinates are applied to the whole image, before a glyph is cut out; afterwards
        // they would point into the 16 by 16 cell.
        if (picture.transparent) makePixelColourTransparent(image.get(), picture.transparentX, picture.transparentY);
        // Column 2 of row 1 is the cell with its corner at x 32, y 16.
        if (picture.glyphSelection)
            image = cropPictureImage(image.get(), picture.glyphColumn * kDefaultGlyphSide,
                                     picture.glyphRow * kDefaultGlyphSide, kDefaultGlyphSide, kDefaultGlyphSide);
    }

    // The flags change nothing. core::FileException when the picture
    // cannot be read.
    void getManifest(const core::QelPicture& picture, PictureManifest& manifest, std::int32_t) override {
        manifest.clear();
        ComPtr<core::IQelPicture> object;
        switch (picture.kind()) {
            case core::QelPicture::kEmpty: return;
            case core::QelPicture::kResource: {
                const ComPtr<core::IUnknown> file =
                    core::file_system()->openFile(picture.url(), core::IFileSystem::kOpenRead);
                object = core::create_qel_picture_direct(file.get());
                break;
            }
            case core::QelPicture::kObject: object = picture.object(); break;
            // References by URL or to a collection come here too: a manifest is made only from a
            // resource or an object.
            default: unreadable(u"the kind of picture is not known");
        }
        if (!object) unreadable(u"the picture holds no object");
        const std::string data = object->getData();
        if (object->getFormat() == u"zip") {
            zipEntries(data, manifest);
            return;
        }
        PictureManifestEntry entry = imageEntry(data, {});
        // Unlike a file in a zip, a single picture that is no image is an error; otherwise its
        // manifest would look like that of an empty picture.
        if (entry.empty()) unreadable(u"the data is no image");
        manifest.push_back(std::move(entry));
    }
};

class PictureService final : public core::Counted<IPictureService> {
public:
    PictureService() : formats_(core::makeObject<PictureFormatService, IPictureFormatService>()) {}
    ComPtr<IPictureFormatService> getPictureFormatService() override { return formats_; }

private:
    ComPtr<IPictureFormatService> formats_;
};

}  // namespace

ComPtr<IPictureService> createPictureService() { return core::makeObject<PictureService, IPictureService>(); }

}  // namespace host
