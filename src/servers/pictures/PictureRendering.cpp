/*
 * Turns a picture and the query of a request into a stream and a MIME type. The query values are
 * first laid over a copy of the picture, then the picture's own data decide whether the size, the
 * glyph and the colour asked for can be honoured. If nothing has to change, the stored file is
 * passed on as it is; otherwise the image is loaded, redrawn on a canvas where needed and encoded
 * into a memory stream. Where there is nothing to draw, a placeholder picture takes the place of
 * the result.
 */
#include "servers/pictures/PictureRendering.h"

#include <algorithm>
#include <optional>

#include "answers/PlatformObjects.h"
#include "answers/ResponseDocument.h"
#include "answers/XmlValueText.h"
#include "core/ResourceBundle.h"
#include "core/Strings.h"
#include "errors/PontrelException.h"
#include "host/ApplicationInfo.h"
#include "host/Services.h"

namespace zorvcore {

namespace {

// Serves both to open the placeholder and to recognise it when the picture store itself returns
// it.
constexpr std::u16string_view kEmptyPictureUrl = u"qelres://tarmex/empty.gif";
constexpr std::int32_t kWebClientInterfaceVariant = 16;
// Stands in for a glyph side reported as 0, which also keeps the grid division in renderPicture
// from dividing by zero.
constexpr std::int32_t kDefaultGlyphSide = 16;
constexpr std::uint32_t kOpaque = 0xFF000000u;

// A parameter's value as it stands, or trimmed.
std::optional<WString> parameter(const core::ParamMap& parameters, std::u16string_view name, bool trim) {
    // An absent parameter gives nullopt while a present but empty one gives an empty text, so the
    // defaults of the callers apply to absence alone.
    WString value;
    if (!parameters.get(name, value)) return std::nullopt;
    return trim ? value.trimmed() : value;
}
std::optional<std::int64_t> integerParameter(const core::ParamMap& parameters, std::u16string_view name, bool trim) {
    const auto value = parameter(parameters, name, trim);
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(core::string_tol(*value));
}
// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative number and so change the outcome of the sign tests below.
std::int32_t narrow(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Older versions of the browser announce themselves with MSIE, version 11 with Trident and "like
// Gecko". The result decides whether an icon is labelled as an icon or as plain binary data.
bool passesInternetExplorerTest(const WString& userAgent) {
    const auto has = [&](std::u16string_view text) { return userAgent.find(text) != WString::npos; };
    return (has(u"MSIE") && !has(u"opera")) || (has(u"Trident") && has(u"like Gecko"));
}

core::ComPtr<core::IUnknown> emptyPicture() {
    return core::file_system()->openFile(core::URL(WString(kEmptyPictureUrl)), 8);
}

// The size to be drawn, in 64 bits so that no product wraps: a side not
// given counts as the picture's own; a side given as zero or less is refused.
void checkPictureSize(const std::optional<std::int64_t>& width, const std::optional<std::int64_t>& height,
                      const host::PictureInfo& info) {
    // With neither side given the picture keeps its own size, and the limit is not applied to it.
    if (!width && !height) return;
    if ((width && *width <= 0) || (height && *height <= 0)) throw PontrelException(PontrelException::kBadRequest);
    const std::int64_t w = width ? *width : info.width, h = height ? *height : info.height;
    // Each side is tested before the product, which therefore stays within 10^12. For example,
    // 1000 by 1000 passes, while w=2000 on a picture 600 high makes 1200000 pixels and is refused.
    if (w <= kMaxRenderedPicturePixels && h <= kMaxRenderedPicturePixels && w * h <= kMaxRenderedPicturePixels) return;
    throw PontrelException(PontrelException::kTooLargePicture,
                           core::load_wstring(core::component_bundle(host::kFormsModuleName),
                                              "IDS_TOO_LARGE_PICTURE_ERROR"),
                           nullptr, core::Guid(), {}, WString(), core::Guid());
}

// Exchanges the lowest and the third byte and sets the top one, so 0x00332211 becomes 0xFF112233.
// Without a colour the result is opaque black.
std::uint32_t drawingColour(const std::optional<std::uint32_t>& colour) {
    if (!colour) return kOpaque;
    const std::uint32_t c = *colour;
    return kOpaque | (c & 0xFF) << 16 | ((c >> 8) & 0xFF) << 8 | ((c >> 16) & 0xFF);
}

}  // namespace

const char16_t* pictureFormatMimeType(std::uint32_t format, bool iconAllowed) {
    switch (format) {
    case host::kPictureFormatBmp: return u"image/bmp";
    case host::kPictureFormatGif: return u"image/gif";
    case host::kPictureFormatIcon: return iconAllowed ? u"image/x-icon" : u"application/octet-stream";
    case host::kPictureFormatJpeg: return u"image/jpeg";
    case host::kPictureFormatPng: return u"image/png";
    case host::kPictureFormatTiff: return u"image/tiff";
    case host::kPictureFormatSvg: return u"image/svg+xml";
    // A known code without a case of its own is sent as binary data. For null, renderPicture
    // leaves the caller's MIME type in place.
    default: return format <= host::kPictureFormatLast ? u"application/octet-stream" : nullptr;
    }
}

void renderPicture(core::ComPtr<core::IUnknown>& file, const core::QelPicture& source,
                   host::IPictureCollection* collection, const core::ParamMap& parameters, WString& mimeType,
                   bool webClient, const WString& userAgent) {
    // The changes go to a copy, so the caller's picture stays as it was. Transparency and glyph
    // row are reset here, whereas glyph selection and glyph column carry over from the source
    // until a parameter replaces them.
    core::QelPicture picture = source;
    picture.transparent = true;
    picture.glyphRow = 0;

    if (const auto t = parameter(parameters, u"t", false)) picture.transparent = parseBooleanText(*t);
    if (picture.transparent) {
        if (const auto x = integerParameter(parameters, u"tx", false)) picture.transparentX = narrow(*x);
        if (const auto y = integerParameter(parameters, u"ty", false)) picture.transparentY = narrow(*y);
    }
    // -1 means that no glyph number rules. A number of zero or more makes gx and gy ignored; a
    // negative one still switches glyph selection on but leaves the position to gx and gy.
    std::int32_t glyphNumber = -1;
    if (const auto n = integerParameter(parameters, u"glyphNum", false)) {
        glyphNumber = narrow(*n);
        picture.glyphSelection = true;
    }
    if (glyphNumber < 0) {
        if (const auto x = integerParameter(parameters, u"gx", false)) {
            picture.glyphSelection = true;
            picture.glyphColumn = narrow(*x);
        }
        // gy alone does not select a glyph; it counts once the source, gx or glyphNum has switched
        // selection on.
        if (picture.glyphSelection)
            if (const auto y = integerParameter(parameters, u"gy", false)) picture.glyphRow = narrow(*y);
    }
    // The optionals are kept for checkPictureSize, which must tell an absent side from one given
    // as zero; the plain numbers serve the later tests for "greater than zero".
    const auto widthGiven = integerParameter(parameters, u"w", false);
    const auto heightGiven = integerParameter(parameters, u"h", false);
    const std::int64_t width = widthGiven.value_or(-1), height = heightGiven.value_or(-1);
    const std::int32_t scale = narrow(integerParameter(parameters, u"scale", true).value_or(100));

    auto* properties = core::queryService<host::IConfigurationProperties>();
    auto* streams = core::queryService<host::IStreamService>();
    // The query comes first, then a fixed variant for the web client, then the configuration. The
    // operating system follows the same order, except that the web client's is derived from its
    // user agent. Both stay 0 if the service needed is absent.
    std::int32_t interfaceVariant = 0, operatingSystem = 0;
    if (const auto v = integerParameter(parameters, u"interfaceVariant", true))
        interfaceVariant = narrow(*v);
    else if (webClient)
        interfaceVariant = kWebClientInterfaceVariant;
    else if (properties)
        interfaceVariant = properties->getInterfaceVariant();
    if (const auto v = integerParameter(parameters, u"operatingSystem", true))
        operatingSystem = narrow(*v);
    else if (webClient && streams)
        operatingSystem = streams->getClientOperatingSystem(userAgent);
    else if (!webClient && properties)
        operatingSystem = properties->getOperatingSystem();
    const auto extractText = parameter(parameters, u"extract", true);
    const bool extract = extractText ? parseBooleanText(*extractText) : true;
    const auto rtlText = parameter(parameters, u"rtl", true);
    const bool rightToLeft = rtlText ? parseBooleanText(*rtlText) : false;
    const std::int32_t frameNumber = narrow(integerParameter(parameters, u"frameNumber", true).value_or(-1));
    const auto foreground = parameter(parameters, u"fg", false);

    const bool iconAllowed = passesInternetExplorerTest(userAgent);
    auto* browsers = core::queryService<host::IBrowserInfoService>();
    const std::int32_t browserKind = browsers ? browsers->getBrowserKind(userAgent) : 0;
    const bool browser = browserKind == 1 || browserKind == 2;

    host::IPictureFormatService& formats = *requiredService<host::IPictureService>().getPictureFormatService();
    host::PictureInfo info;
    {
        // Glyph selection is off during this call because the width and height are divided into
        // grid cells below and so must be those of the whole picture. It is restored right after,
        // since the later calls need the single glyph.
        const bool glyphSelection = picture.glyphSelection;
        picture.glyphSelection = false;
        formats.getPictureInfo(picture, collection, nullptr, false, rightToLeft, interfaceVariant, operatingSystem,
                               scale, browser, info);
        picture.glyphSelection = glyphSelection;
    }

    std::optional<std::uint32_t> colour;
    // The parameter carries the colour without its leading "#". A picture that cannot be
    // recoloured, or a text that does not parse, leaves the colour unset and causes no error.
    if (foreground && info.recolorable && properties) {
        std::uint32_t parsed = 0;
        if (properties->parseColor(u"#" + *foreground, 0, parsed, 0)) colour = parsed;
    }

    // Stands before loading and drawing, so an oversized request is refused before a canvas is
    // created.
    checkPictureSize(widthGiven, heightGiven, info);

    // A frame number alone forces a redraw for the web client only; for others it takes effect
    // when something else already requires the redraw.
    const bool redraw = (info.rightToLeft != rightToLeft && info.mirrorable) || width > 0 || height > 0 || colour ||
                        (webClient && frameNumber != -1);

    if (picture.glyphSelection) {
        const std::int32_t cellWidth = info.glyphWidth ? info.glyphWidth : kDefaultGlyphSide;
        const std::int32_t cellHeight = info.glyphHeight ? info.glyphHeight : kDefaultGlyphSide;
        // Whole cells count: a width of 100 with cells of 16 gives 6 columns, numbered 0 to 5.
        const std::int32_t columns = info.width / cellWidth, rows = info.height / cellHeight;
        // The row is still 0 here, so a glyph number runs along the first row and does not
        // continue into the next; one past the last column gives the placeholder.
        if (glyphNumber >= 0) picture.glyphColumn = glyphNumber;
        if (picture.glyphColumn < 0 || picture.glyphRow < 0 || picture.glyphColumn >= columns ||
            picture.glyphRow >= rows) {
            file = emptyPicture();
            return;
        }
    }

    std::int32_t targetFormat = host::kPictureFormatPng;
    // Neither drawing nor cutting out a glyph is needed, so the stored file may be sent without
    // decoding it.
    if (!redraw && !picture.glyphSelection) {
        core::ComPtr<core::IUnknown> stored;
        formats.getPictureFile(stored, picture, nullptr, extract, collection, scale, interfaceVariant, operatingSystem,
                               false, false, rightToLeft, browser, 0, false);
        if (!stored) {
            file = emptyPicture();
            return;
        }
        const std::int32_t format = formats.getFileFormat(stored.get());
        // A JPEG requested with transparency, which is the default, is re-encoded as PNG; with
        // transparency turned off it goes out as stored.
        bool convert = picture.transparent && (format == host::kPictureFormatBmp ||
                                               format == host::kPictureFormatJpeg || format == host::kPictureFormatTiff);
        if (webClient && format != host::kPictureFormatGif && format != host::kPictureFormatIcon &&
            format != host::kPictureFormatJpeg && format != host::kPictureFormatPng && format != host::kPictureFormatSvg)
            convert = true;
        const auto stream = core::query<core::IRandomAccessStream>(stored.get());
        // The placeholder is exempt from conversion. A file passed through is rewound, because the
        // caller is promised a stream at its start.
        if (!convert || (stream && stream->getUrl() == kEmptyPictureUrl)) {
            if (stream) stream->seek(0);
            file = stored;
            if (const char16_t* type = pictureFormatMimeType(static_cast<std::uint32_t>(format), iconAllowed))
                mimeType = type;
            return;
        }
        if (format == host::kPictureFormatGif || format == host::kPictureFormatIcon ||
            format == host::kPictureFormatJpeg || format == host::kPictureFormatTiff)
            targetFormat = host::kPictureFormatPng;
        else
            targetFormat = format;
    }

    core::ComPtr<host::IPictureImage> image;
    formats.getImage(image, picture, collection, scale, interfaceVariant, operatingSystem, false, false, rightToLeft,
                     browser, false);
    // Whether there are several frames is known only once the image is loaded, so such an image is
    // loaded a second time with the last flag set.
    if (image && image->isMultiFrame())
        formats.getImage(image, picture, collection, scale, interfaceVariant, operatingSystem, false, false,
                         rightToLeft, browser, true);
    if (!image) {
        file = emptyPicture();
        return;
    }

    if (redraw) {
        host::PictureSize size;
        image->getSize(size);
        // Each side is replaced on its own and proportions are not kept: a 200 by 100 image with
        // w=50 gets a 50 by 100 canvas.
        if (width > 0) size.width = narrow(width);
        if (height > 0) size.height = narrow(height);
        const std::int32_t remembered = image->getCurrentFrame();
        if (frameNumber != -1) image->setCurrentFrame(frameNumber);
        auto canvas = requiredService<host::IImageCanvasFactory>().createCanvas(size.width, size.height, false);
        canvas->drawImage(image.get(), 4, host::PicturePoint{}, size, 0, 1.0, nullptr, drawingColour(colour),
                          rightToLeft ? host::IImageCanvas::kMirrorHorizontal : host::IImageCanvas::kMirrorNone, 0);
        // Must come before getImage, which makes the pointer refer to the drawn result instead of
        // the image whose frame was changed.
        if (frameNumber != -1) image->setCurrentFrame(remembered);
        canvas->getImage(image);
    }

    auto stream = getComponent(core::kMemoryStreamClsid);
    if (!stream) throwAssertionFailure("memory stream != nullptr");
    std::int32_t encodedWidth = 0, encodedHeight = 0;
    image->encode(stream.get(), encodedWidth, encodedHeight, targetFormat, host::PicturePoint{}, host::PictureSize{});
    // Encoding leaves the position behind the written data, so without this the reader would start
    // at the end.
    stream->seek(0);
    file = core::ComPtr<core::IUnknown>(stream.get());
    if (const char16_t* type = pictureFormatMimeType(static_cast<std::uint32_t>(targetFormat), iconAllowed))
        mimeType = type;
}

}  // namespace zorvcore
