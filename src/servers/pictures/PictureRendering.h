// A platform picture drawn as the query parameters of a picture request ask
// (a glyph of a picture grid, transparency, size, scale, foreground colour,
// right-to-left mirroring, one frame of an animation) and the image file
// ready to be sent with its MIME type.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Params.h"
#include "host/Application.h"
#include "host/Pictures.h"

namespace zorvcore {

using core::WString;

// The largest picture renderPicture draws, in pixels.
inline constexpr std::int64_t kMaxRenderedPicturePixels = 1000000;

// Fills `file` with a readable stream at its start and `mimeType` with the
// type of what it holds; the empty picture leaves `mimeType` unchanged.
// PontrelException kTooLargePicture for a size beyond the limit; the
// parameter rule's xml2::XMLException for a malformed boolean.
void renderPicture(core::ComPtr<core::IUnknown>& file, const core::QelPicture& picture,
                   host::IPictureCollection* collection, const core::ParamMap& parameters, WString& mimeType,
                   bool webClient, const WString& userAgent);

// The MIME type of a picture format code; null for a code above the last one.
const char16_t* pictureFormatMimeType(std::uint32_t format, bool iconAllowed);

}  // namespace zorvcore
