// Decoded pictures and their drawing: images of one or several frames
// (PNG through Cairo; JPEG, GIF, BMP and TIFF through GraphicsMagick),
// canvases that draw them, and what the platform tells of browsers.
#pragma once
#include <cstdint>
#include <string_view>

#include "host/Pictures.h"

// A cairo image surface, declared as cairo.h does: the callers of this
// header need not see cairo's headers.
typedef struct _cairo_surface cairo_surface_t;

namespace host {

// The largest picture the platform decodes or draws: each side and the
// pixels of one frame, and the frames of one picture.
inline constexpr std::int32_t kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = 16ll * 1024 * 1024;
inline constexpr std::int32_t kMaxPictureFrames = 256;

// The format code of the bytes by their signature (kPictureFormatNone when unknown).
std::int32_t pictureFormatOfBytes(std::string_view bytes);

// The width and height of a picture read from its header alone; false when
// the bytes are no picture the platform reads.
bool pingPictureSize(std::string_view bytes, std::int32_t& width, std::int32_t& height);

// The decoded picture: every frame when `allFrames`, else the first.
// core::FileException when the bytes are no picture it reads, or one larger
// than the bounds above.
ComPtr<IPictureImage> decodePictureImage(std::string_view bytes, bool allFrames);

// The cell of a picture grid, or its pixels of one colour made transparent
// (the colour of the pixel at x, y); the image unchanged when x, y lie outside.
ComPtr<IPictureImage> cropPictureImage(IPictureImage* image, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height);
void makePixelColourTransparent(IPictureImage* image, std::int32_t x, std::int32_t y);

// PNG bytes as an image surface, which the caller destroys; null for bytes
// that are no PNG, or one larger than the bounds above.
cairo_surface_t* decodePngSurface(std::string_view bytes);

ComPtr<IImageCanvasFactory> createImageCanvasFactory();
ComPtr<IBrowserInfoService> createBrowserInfoService();
// The picture collection's answers (the chart serializer writes them):
// "PictureCollection" lists the collection's pictures, "PictureCollectionItem"
// tells one picture's format and size (PictureCollectionSerializer.cpp).
void writePictureCollectionInfoAnswer(xml2::IXmlWriter* writer, IPictureCollection* collection);
void writePictureCollectionItemAnswer(xml2::IXmlWriter* writer, const core::QelPicture& picture);

}  // namespace host
