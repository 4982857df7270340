// The platform's picture drawing: decoded images with their frames, canvases
// that draw them scaled, recoloured and mirrored, the browser kinds of user
// agents, and the configuration's picture collection.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Component.h"
#include "core/Streams.h"
#include "host/Application.h"
#include "host/Forms.h"

namespace host {

using core::ComPtr;
using core::Guid;
using core::WString;

// The platform's numbering of picture formats.
enum PictureFormat : std::int32_t {
    kPictureFormatNone = 0,
    kPictureFormatBmp = 1,
    kPictureFormatGif = 2,
    kPictureFormatIcon = 3,
    kPictureFormatJpeg = 4,
    kPictureFormatPng = 5,
    kPictureFormatTiff = 6,
    kPictureFormatSvg = 9,
    kPictureFormatLast = 11,
};

// What the picture services tell of a whole picture.
struct PictureInfo {
    std::int32_t width = 0, height = 0;
    std::int32_t value3 = 0, value4 = 0;
    std::int32_t glyphWidth = 0, glyphHeight = 0;  // 0: 16
    bool rightToLeft = false;  // the picture's own orientation
    bool mirrorable = false;
    bool recolorable = false;
};

struct PictureSize {
    std::int32_t width = 0, height = 0;
};
struct PicturePoint {
    std::int32_t x = 0, y = 0;
};

// A decoded picture: one or several frames, one of them current.
struct IPictureImage : core::IUnknown {
    static constexpr Guid iid = core::guid("5D1A7E93-2C84-4B6F-A0E5-9B3C8D2F7A16");
    virtual bool isMultiFrame() = 0;
    virtual std::int32_t getFrameCount() = 0;
    virtual void getSize(PictureSize& size) = 0;
    virtual std::int32_t getCurrentFrame() = 0;
    // A frame outside the image leaves the current one.
    virtual void setCurrentFrame(std::int32_t frame) = 0;
    // Writes the current frame in the format into the stream; the two out
    // values are the size written. core::FileException for a format it does
    // not write.
    virtual void encode(core::IRandomAccessStream* stream, std::int32_t& width, std::int32_t& height,
                        std::int32_t format, const PicturePoint& origin, const PictureSize& size) = 0;
};

// A drawing surface of a fixed size, transparent at first.
struct IImageCanvas : core::IUnknown {
    static constexpr Guid iid = core::guid("B84E2D17-6F3A-4C95-8E0B-1A7D5C9F3E62");
    // Mirror modes of drawImage.
    static constexpr std::int32_t kMirrorNone = 1;
    static constexpr std::int32_t kMirrorHorizontal = 2;
    // Draws the image's current frame scaled to the size at the point. A
    // colour other than opaque black (0xAARRGGBB) paints the picture's
    // shape in that colour; opaque black keeps its own colours.
    virtual void drawImage(IPictureImage* image, std::int32_t mode, const PicturePoint& at, const PictureSize& size,
                           std::int32_t option1, double opacity, core::IUnknown* object, std::uint32_t colour,
                           std::int32_t mirror, std::int32_t option2) = 0;
    virtual void getImage(ComPtr<IPictureImage>& image) = 0;
};

// Makes canvases (a process service).
struct IImageCanvasFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("E3C6A018-94B7-4D2E-B5F1-6C0A8E4D2B97");
    // core::IllegalArgumentException for a size the platform does not draw.
    virtual ComPtr<IImageCanvas> createCanvas(std::int32_t width, std::int32_t height, bool option) = 0;
};

// What the platform knows of browsers by their user agents (a process service).
struct IBrowserInfoService : core::IUnknown {
    static constexpr Guid iid = core::guid("2F7B9C41-D6E3-4A85-9C1F-3E8A5B0D7C24");
    // 1 WebKit-based, 2 Gecko-based, 0 any other.
    virtual std::int32_t getBrowserKind(const WString& userAgent) = 0;
};

// What the collection tells of one of its pictures.
struct PictureCollectionItem {
    WString name, synonym;
    bool flag = true;
    Guid uuid{};
    WString format;  // "png", "gif", "jpeg", ...
    std::int64_t size = 0;
};

// The configuration's pictures by composite id (IConfigurationObject::getPictureCollection).
struct IPictureCollection : core::IUnknown {
    static constexpr Guid iid = core::guid("7A0E5C38-1B92-4F6D-8D47-C2E9F3A1B865");
    virtual bool findItem(const CompositeID& id, PictureCollectionItem& item) = 0;
    // The picture of the id; an empty picture when the collection lacks it.
    virtual void getPicture(const CompositeID& id, core::QelPicture& picture) = 0;
    // The ids of every picture, in the configuration's order.
    virtual void listItems(std::vector<CompositeID>& ids) = 0;
};

}  // namespace host
