// Decoded pictures as Cairo image surfaces (premultiplied ARGB, one per
// frame). PNG is read and written by Cairo; the other formats by
// GraphicsMagick, whose pixels are copied in and out. A picture's size is
// read from its header before anything is decoded, so that no decoder
// allocates for a picture beyond the platform's bounds.
#include "PictureImages.h"

#include <cairo.h>
#include <magick/api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coreqx/Counted.h"

namespace host {

namespace {

using Surface = std::shared_ptr<cairo_surface_t>;

// Takes over the surface. Cairo reports a failed creation by returning a surface in an error
// state, not null, so the status is what has to be tested, and the error surface is released
// before the throw. Afterwards the last copy of the Surface calls cairo_surface_destroy.
Surface own(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw core::FileException(u"The picture cannot be drawn: the platform has no memory for it");
    }
    return Surface(surface, cairo_surface_destroy);
}

// Cairo clears a new image surface, so it starts fully transparent. cropPictureImage and
// ImageCanvas::getImage depend on that when they paint onto it with the default operator.
Surface newSurface(std::int32_t width, std::int32_t height) {
    return own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

[[noreturn]] void unreadable(const WString& reason) { throw core::FileException(u"The picture cannot be read: " + reason); }

// The product is formed only after both sides have passed their own limit, because && stops at the
// first false, so the 64-bit multiplication works on bounded factors. Zero and negative sides are
// refused too, which keeps drawImage from dividing by a natural size of zero.
bool withinBounds(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// Has to run before any other GraphicsMagick call here. call_once makes threads that arrive during
// the first call wait until the library and its limits are set; later calls return at once.
void initializeMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeMagick(nullptr);
        // Every frame of a picture is bounded, not only the first one that a
        // ping reads: the decoders refuse a larger one before they allocate.
        SetMagickResourceLimit(WidthResource, kMaxPictureSide);
        SetMagickResourceLimit(HeightResource, kMaxPictureSide);
        SetMagickResourceLimit(PixelsResource, kMaxPicturePixels);
    });
}

// Owns a whole linked list of frames and frees it on every way out, including the throws of
// unreadable. Null stands for a call that failed. It must not be copied, since both copies would
// free the same list.
struct MagickImages {
    Image* images = nullptr;
    ~MagickImages() {
        if (images) DestroyImageList(images);
    }
};
// Cloning from null gives a structure with the library's default settings, which each user then
// narrows by subimage and subrange or by the format name.
struct MagickInfo {
    ImageInfo* info = CloneImageInfo(nullptr);
    ~MagickInfo() { DestroyImageInfo(info); }
};

// Reads four bytes, most significant first: 00 00 01 2C gives 300. The cast to unsigned char
// matters where char is signed, as a byte of 0x80 or more would otherwise set all the higher bits.
// The caller makes sure that at + 4 lies within the data.
std::uint32_t big32(std::string_view data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

// Cairo reads PNG from a stream of the bytes.
struct ByteSource {
    std::string_view data;
    std::size_t at = 0;
};
// Gives all the bytes asked for or none. The remainder is found by subtraction, which cannot wrap
// because at never passes the size. With 10 bytes, at = 8 and length = 4, only 2 remain, so Cairo
// gets a read error and at stays 8; this is how a truncated PNG is noticed.
cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
    auto* source = static_cast<ByteSource*>(closure);
    if (source->data.size() - source->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, source->data.data() + source->at, length);
    source->at += length;
    return CAIRO_STATUS_SUCCESS;
}
// The closure must have been passed as exactly an IRandomAccessStream pointer, as encode does: a
// cast back from void* does not adjust the address of a derived object.
cairo_status_t writeBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<core::IRandomAccessStream*>(closure)->write(data, length);
    return CAIRO_STATUS_SUCCESS;
}

// A GraphicsMagick frame's pixels as a premultiplied surface.
Surface surfaceOfMagick(const Image* image) {
    const auto width = static_cast<std::int32_t>(image->columns), height = static_cast<std::int32_t>(image->rows);
    if (!withinBounds(width, height)) unreadable(u"it is larger than the platform draws");
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    // The copy is tightly packed, four bytes per pixel in the order blue, green, red, alpha, so
    // row y starts at y * width * 4.
    const bool ok = DispatchImage(image, 0, 0, width, height, "BGRA", CharPixel, pixels.data(), &exception);
    // Released before the result is tested, so that the throw below leaks nothing.
    DestroyExceptionInfo(&exception);
    if (!ok) unreadable(u"its pixels cannot be read");
    Surface surface = newSurface(width, height);
    cairo_surface_flush(surface.get());
    unsigned char* target = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::int32_t y = 0; y < height; ++y) {
        // Cairo chooses the row length in bytes itself, so rows are reached through the stride and
        // not through width * 4.
        auto* row = reinterpret_cast<std::uint32_t*>(target + y * stride);
        for (std::int32_t x = 0; x < width; ++x) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const unsigned a = p[3];
            // Cairo's ARGB32 is a 32-bit integer in the machine's own byte order with alpha on
            // top, hence the shifts instead of byte writes. Each colour is scaled by alpha, as
            // Cairo expects: red 200 at alpha 128 becomes 200 * 128 / 255 = 100.
            row[x] = a << 24 | (p[2] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[0] * a / 255);
        }
    }
    // Pixels written directly are unknown to Cairo until the surface is marked dirty; the flush
    // above is the other half of that rule.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// A surface's pixels, not premultiplied, as BGRA bytes; over white when `opaque`.
std::vector<unsigned char> pixelsOf(cairo_surface_t* surface, bool opaque) {
    // Drawing that Cairo still holds back must reach the memory before it is read directly.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = row[x];
            const unsigned a = v >> 24;
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // c = 0, 1, 2 picks blue, green and red from the low bits upwards, which matches
                // the BGRA order of the output.
                const unsigned premultiplied = (v >> (8 * c)) & 0xFF;
                // Over white, the uncovered share 255 - a is added: stored red 100 at alpha 128
                // gives 100 + 127 = 227. Otherwise the scaling is undone: 100 * 255 / 128 = 199,
                // one less than an original 200 because both divisions round down. The minimum
                // holds a colour greater than its alpha to one byte, and alpha 0 gives 0 instead
                // of a division by zero.
                p[c] = static_cast<unsigned char>(opaque ? premultiplied + (255 - a)
                                                         : (a ? std::min(255u, premultiplied * 255 / a) : 0));
            }
            p[3] = static_cast<unsigned char>(opaque ? 255 : a);
        }
    }
    return pixels;
}

// Null means that GraphicsMagick is not used for the format. PNG is among those because Cairo
// handles it, so callers deal with PNG before they ask here.
const char* magickName(std::int32_t format) {
    switch (format) {
    case kPictureFormatBmp: return "BMP";
    case kPictureFormatGif: return "GIF";
    case kPictureFormatJpeg: return "JPEG";
    case kPictureFormatTiff: return "TIFF";
    default: return nullptr;
    }
}

// Frames of one picture, with one of them current. The list must not be empty, since getSize reads
// frames_[0] and frame() indexes without a check; decodePictureImage refuses an empty list for
// this reason. Copies of a Surface share pixels, so a change through frames() is seen by every
// holder.
class PictureImage final : public core::Counted<IPictureImage> {
public:
    explicit PictureImage(std::vector<Surface> frames) : frames_(std::move(frames)) {}

    bool isMultiFrame() override { return frames_.size() > 1; }
    std::int32_t getFrameCount() override { return static_cast<std::int32_t>(frames_.size()); }
    // The size is that of the first frame, whichever frame is current.
    void getSize(PictureSize& size) override {
        size.width = cairo_image_surface_get_width(frames_[0].get());
        size.height = cairo_image_surface_get_height(frames_[0].get());
    }
    std::int32_t getCurrentFrame() override { return current_; }
    void setCurrentFrame(std::int32_t frame) override {
        // An index out of range is ignored and the current frame stays, so current_ is always a
        // valid index for frame().
        if (frame >= 0 && frame < getFrameCount()) current_ = frame;
    }
    // Writes the current frame only, at its own size; the point and size arguments are not used.
    // Width and height are set before the format is looked at, so they are filled even when an
    // unsupported format throws.
    void encode(core::IRandomAccessStream* stream, std::int32_t& width, std::int32_t& height, std::int32_t format,
                const PicturePoint&, const PictureSize&) override {
        cairo_surface_t* surface = frame();
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
        if (format == kPictureFormatPng) {
            if (cairo_surface_write_to_png_stream(surface, writeBytes, stream) != CAIRO_STATUS_SUCCESS)
                throw core::FileException(u"The picture cannot be written as PNG");
            return;
        }
        const char* name = magickName(format);
        if (!name) throw core::FileException(u"The platform writes no pictures of the format " + core::toWString(format));
        initializeMagick();
        // JPEG and BMP are flattened over white; GIF and TIFF receive the alpha channel.
        const std::vector<unsigned char> pixels =
            pixelsOf(surface, format == kPictureFormatJpeg || format == kPictureFormatBmp);
        ExceptionInfo exception;
        GetExceptionInfo(&exception);
        MagickImages image{ConstituteImage(width, height, "BGRA", CharPixel, pixels.data(), &exception)};
        MagickInfo info;
        std::size_t length = 0;
        void* blob = nullptr;
        if (image.images) {
            // The format name is set on both the image and the settings, so that ImageToBlob picks
            // the encoder by it; an image built from raw pixels has no format of its own to go by.
            std::strncpy(image.images->magick, name, MaxTextExtent - 1);
            std::strncpy(info.info->magick, name, MaxTextExtent - 1);
            blob = ImageToBlob(info.info, image.images, &length, &exception);
        }
        DestroyExceptionInfo(&exception);
        if (!blob) throw core::FileException(u"The picture cannot be written");
        stream->write(blob, length);
        // The blob belongs to the caller of ImageToBlob and comes from the library's allocator, so
        // it goes back through MagickFree.
        MagickFree(blob);
    }

    cairo_surface_t* frame() const { return frames_[static_cast<std::size_t>(current_)].get(); }
    std::vector<Surface>& frames() { return frames_; }

private:
    std::vector<Surface> frames_;
    std::int32_t current_ = 0;
};

// An unchecked cast: the image must be a PictureImage of this file, not another implementation of
// the interface.
PictureImage* imageOf(IPictureImage* image) { return static_cast<PictureImage*>(image); }

// Successive drawImage calls add to one surface, which starts transparent. getImage may be called
// between them, as it hands out a copy.
class ImageCanvas final : public core::Counted<IImageCanvas> {
public:
    ImageCanvas(std::int32_t width, std::int32_t height) : surface_(newSurface(width, height)) {}

    void drawImage(IPictureImage* image, std::int32_t, const PicturePoint& at, const PictureSize& size, std::int32_t,
                   double opacity, core::IUnknown*, std::uint32_t colour, std::int32_t mirror, std::int32_t) override {
        if (!image || size.width <= 0 || size.height <= 0) return;
        PictureSize natural;
        image->getSize(natural);
        cairo_surface_t* source = imageOf(image)->frame();
        cairo_t* cr = cairo_create(surface_.get());
        // Transformations apply to the source in reverse order of the calls: scale, then mirror,
        // then move. For at.x = 10, a target width of 20 and a natural width of 40, the scale is
        // 0.5; mirrored, source x = 0 lands at 10 + 20 = 30 and x = 40 at 10 + 20 - 20 = 10.
        cairo_translate(cr, at.x, at.y);
        if (mirror == kMirrorHorizontal) {
            cairo_translate(cr, size.width, 0);
            cairo_scale(cr, -1, 1);
        }
        cairo_scale(cr, double(size.width) / natural.width, double(size.height) / natural.height);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        // The edges keep their colour instead of fading into the transparent outside.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // Opaque black stands for "keep the picture's own colours". Any other value is read as
        // ARGB: 0x80FF0000 paints red at alpha 128 / 255, about 0.5, times the opacity.
        if (colour == kOpaqueBlack) {
            cairo_set_source(cr, pattern);
            cairo_paint_with_alpha(cr, opacity);
        } else {
            // The picture's shape in the colour: its alpha is the mask.
            cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                  (colour & 0xFF) / 255.0, ((colour >> 24) & 0xFF) / 255.0 * opacity);
            cairo_mask(cr, pattern);
        }
        cairo_pattern_destroy(pattern);
        cairo_destroy(cr);
    }
    void getImage(ComPtr<IPictureImage>& image) override {
        // A copy, so that later drawing on the canvas does not change an image already handed out.
        Surface copy = newSurface(cairo_image_surface_get_width(surface_.get()),
                                  cairo_image_surface_get_height(surface_.get()));
        cairo_t* cr = cairo_create(copy.get());
        cairo_set_source_surface(cr, surface_.get(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        image = core::makeObject<PictureImage, IPictureImage>(std::vector<Surface>{copy});
    }

private:
    static constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
    Surface surface_;
};

class ImageCanvasFactory final : public core::Counted<IImageCanvasFactory> {
public:
    ComPtr<IImageCanvas> createCanvas(std::int32_t width, std::int32_t height, bool) override {
        // The ImageCanvas constructor does not check its size, so it has to be refused here.
        if (!withinBounds(width, height))
            throw core::IllegalArgumentException("platform", __LINE__, __FILE__, "the canvas size is within bounds");
        return core::makeObject<ImageCanvas, IImageCanvas>(width, height);
    }
};

class BrowserInfoService final : public core::Counted<IBrowserInfoService> {
public:
    std::int32_t getBrowserKind(const WString& userAgent) override {
        // WebKit is tested first and wins if both words occur. The slash in "Gecko/" keeps out
        // agents that merely say "like Gecko".
        if (userAgent.find(u"WebKit") != WString::npos) return 1;
        if (userAgent.find(u"Gecko/") != WString::npos) return 2;
        return 0;
    }
};

// Gives exactly one frame. The source may live on the stack because Cairo reads the whole stream
// before it returns.
std::vector<Surface> decodePng(std::string_view bytes) {
    ByteSource source{bytes};
    return {own(cairo_image_surface_create_from_png_stream(readBytes, &source))};
}

std::vector<Surface> decodeWithMagick(std::string_view bytes, bool allFrames) {
    initializeMagick();
    MagickInfo info;
    info.info->subimage = 0;
    // The range starts at frame 0, so 1 stops after the first frame. The same settings serve the
    // ping and the decoding, and both therefore look at the same frames.
    info.info->subrange = allFrames ? kMaxPictureFrames : 1;
    ExceptionInfo exception;
    // The frames' sizes from their headers first: all of them together are bounded.
    {
        // The one ExceptionInfo is initialised again before each call, since it is destroyed after
        // each.
        GetExceptionInfo(&exception);
        MagickImages pinged{PingBlob(info.info, bytes.data(), bytes.size(), &exception)};
        DestroyExceptionInfo(&exception);
        if (!pinged.images) unreadable(u"the decoder refuses it");
        std::int64_t pixels = 0;
        for (const Image* frame = pinged.images; frame; frame = frame->next) {
            if (!withinBounds(static_cast<std::int64_t>(frame->columns), static_cast<std::int64_t>(frame->rows)))
                unreadable(u"a frame is larger than the platform draws");
            pixels += static_cast<std::int64_t>(frame->columns) * static_cast<std::int64_t>(frame->rows);
            if (pixels > kMaxPicturePixels) unreadable(u"its frames are larger than the platform draws");
        }
    }
    GetExceptionInfo(&exception);
    MagickImages read{BlobToImage(info.info, bytes.data(), bytes.size(), &exception)};
    DestroyExceptionInfo(&exception);
    if (!read.images) unreadable(u"the decoder refuses it");
    // Frames of an animation may cover part of the picture: each is drawn
    // over the ones before it.
    MagickImages whole;
    const Image* frames = read.images;
    if (allFrames && read.images->next) {
        GetExceptionInfo(&exception);
        whole.images = CoalesceImages(read.images, &exception);
        DestroyExceptionInfo(&exception);
        if (!whole.images) unreadable(u"its frames cannot be put together");
        frames = whole.images;
    }
    std::vector<Surface> surfaces;
    std::int64_t pixels = 0;
    for (const Image* frame = frames; frame && surfaces.size() < std::size_t(kMaxPictureFrames); frame = frame->next) {
        // Counted again because putting frames together enlarges the partial ones. A first frame
        // of 100 x 100 with nine of 10 x 10 pings as 10,900 pixels, but ten full frames hold
        // 100,000.
        pixels += static_cast<std::int64_t>(frame->columns) * static_cast<std::int64_t>(frame->rows);
        if (pixels > kMaxPicturePixels) unreadable(u"its frames are larger than the platform draws");
        surfaces.push_back(surfaceOfMagick(frame));
    }
    return surfaces;
}

}  // namespace

// Looks at the leading bytes only, so a match does not prove that the rest can be decoded.
std::int32_t pictureFormatOfBytes(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return kPictureFormatPng;
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return kPictureFormatGif;
    if (bytes.starts_with("\xFF\xD8\xFF")) return kPictureFormatJpeg;
    if (bytes.starts_with("BM")) return kPictureFormatBmp;
    // The explicit lengths keep the zero bytes in the comparison. Without one, a literal that
    // begins with a zero byte, like the icon's below, would be an empty prefix and match every
    // input.
    if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4)))
        return kPictureFormatTiff;
    if (bytes.starts_with(std::string_view("\0\0\1\0", 4))) return kPictureFormatIcon;
    if (bytes.starts_with("<svg") || (bytes.starts_with("<?xml") && bytes.find("<svg") != std::string_view::npos))
        return kPictureFormatSvg;
    return kPictureFormatNone;
}

// Leaves width and height untouched when it returns false. It does not apply the platform's bounds
// and may report a zero side; callers follow it with withinBounds.
bool pingPictureSize(std::string_view bytes, std::int32_t& width, std::int32_t& height) {
    const std::int32_t format = pictureFormatOfBytes(bytes);
    if (format == kPictureFormatPng) {
        // After the 8-byte signature come the chunk's length (8 to 11), its type (12 to 15), the
        // width (16 to 19) and the height (20 to 23), so 24 bytes are enough.
        if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return false;
        const std::uint32_t w = big32(bytes, 16), h = big32(bytes, 20);
        // Larger values would turn negative in the signed result.
        if (w > INT32_MAX || h > INT32_MAX) return false;
        width = static_cast<std::int32_t>(w), height = static_cast<std::int32_t>(h);
        return true;
    }
    if (!magickName(format)) return false;
    initializeMagick();
    MagickInfo info;
    info.info->subimage = 0;
    info.info->subrange = 1;
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    MagickImages pinged{PingBlob(info.info, bytes.data(), bytes.size(), &exception)};
    DestroyExceptionInfo(&exception);
    if (!pinged.images || pinged.images->columns > INT32_MAX || pinged.images->rows > INT32_MAX) return false;
    width = static_cast<std::int32_t>(pinged.images->columns);
    height = static_cast<std::int32_t>(pinged.images->rows);
    return true;
}

// The order is the point: header size, then bounds, then decoding. allFrames makes no difference
// to a PNG, which has one frame.
ComPtr<IPictureImage> decodePictureImage(std::string_view bytes, bool allFrames) {
    std::int32_t width = 0, height = 0;
    if (!pingPictureSize(bytes, width, height)) unreadable(u"it is none of PNG, GIF, JPEG, BMP or TIFF");
    if (!withinBounds(width, height)) unreadable(u"it is larger than the platform draws");
    std::vector<Surface> frames =
        pictureFormatOfBytes(bytes) == kPictureFormatPng ? decodePng(bytes) : decodeWithMagick(bytes, allFrames);
    if (frames.empty()) unreadable(u"it has no frame");
    return core::makeObject<PictureImage, IPictureImage>(std::move(frames));
}

ComPtr<IPictureImage> cropPictureImage(IPictureImage* image, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height) {
    PictureSize size;
    image->getSize(size);
    // A rectangle that is empty or starts outside gives back the same image object, not a copy, so
    // a later change to the result also changes the original.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x >= size.width || y >= size.height)
        return ComPtr<IPictureImage>(image);
    // Cuts the rectangle at the picture's edge: x = 90 and width = 20 in a picture 100 wide leave
    // 10.
    width = std::min(width, size.width - x);
    height = std::min(height, size.height - y);
    std::vector<Surface> cells;
    for (const Surface& frame : imageOf(image)->frames()) {
        Surface cell = newSurface(width, height);
        cairo_t* cr = cairo_create(cell.get());
        // The negative offset moves the source so that its pixel (x, y) falls on the cell's
        // origin; what lies outside the cell is cut off by its size.
        cairo_set_source_surface(cr, frame.get(), -x, -y);
        cairo_paint(cr);
        cairo_destroy(cr);
        cells.push_back(std::move(cell));
    }
    return core::makeObject<PictureImage, IPictureImage>(std::move(cells));
}

// Changes the image in place. A point outside the picture changes nothing. The first frame's size
// is used for all frames, so they need to be of equal size.
void makePixelColourTransparent(IPictureImage* image, std::int32_t x, std::int32_t y) {
    PictureSize size;
    image->getSize(size);
    if (x < 0 || y < 0 || x >= size.width || y >= size.height) return;
    for (const Surface& frame : imageOf(image)->frames()) {
        cairo_surface_flush(frame.get());
        unsigned char* data = cairo_image_surface_get_data(frame.get());
        const int stride = cairo_image_surface_get_stride(frame.get());
        // The key is taken anew from each frame and kept in a local, because the loop also clears
        // the pixel it came from. The comparison covers the whole premultiplied value with its
        // alpha, so a nearly equal shade stays.
        const std::uint32_t key = reinterpret_cast<std::uint32_t*>(data + y * stride)[x];
        for (int row = 0; row < size.height; ++row) {
            auto* pixels = reinterpret_cast<std::uint32_t*>(data + row * stride);
            for (int column = 0; column < size.width; ++column)
                if (pixels[column] == key) pixels[column] = 0;
        }
        cairo_surface_mark_dirty(frame.get());
    }
}

ComPtr<IImageCanvasFactory> createImageCanvasFactory() {
    return core::makeObject<ImageCanvasFactory, IImageCanvasFactory>();
}
ComPtr<IBrowserInfoService> createBrowserInfoService() {
    return core::makeObject<BrowserInfoService, IBrowserInfoService>();
}

// Reports failure by null instead of throwing. The caller owns the returned surface and must
// release it with cairo_surface_destroy. Another format whose size can be read gets past the first
// check, but Cairo refuses it and the result is null as well.
cairo_surface_t* decodePngSurface(std::string_view bytes) {
    std::int32_t width = 0, height = 0;
    if (!pingPictureSize(bytes, width, height) || !withinBounds(width, height)) return nullptr;
    ByteSource source{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readBytes, &source);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;
}

}  // namespace host
