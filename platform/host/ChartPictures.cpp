// Pictures of the chart components: drawn by cairo on an image surface and
// written as PNG by cairo's own writer.
#include <cairo.h>

#include "ChartServices.h"

#include "core/Exception.h"
#include "core/Value.h"

namespace host {

namespace {

// Draws a picture in memory and returns it as the bytes of a PNG. drawPngPicture makes an image
// surface, paints it white, runs the caller's drawing function on it and has cairo stream the
// encoded image through appendBytes into a string. A cairo status other than success on the way
// ends in drawingFailed, which throws. pictureValue wraps such a string in a binary data value.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

[[noreturn]] void drawingFailed(cairo_status_t status) {
    throw core::Exception(u"The picture cannot be drawn: " + WString::fromUtf8(cairo_status_to_string(status)));
}

}  // namespace

std::string drawPngPicture(std::int32_t width, std::int32_t height, const std::function<void(cairo_t*)>& draw) {
    if (width <= 0 || height <= 0) throw core::Exception(u"The picture cannot be drawn: it has no size");
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
    // cairo reports a failed creation through the status of the surface, not through a null
    // pointer, so the status has to be asked.
    if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        drawingFailed(status);
    {
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cairo(cairo_create(surface.get()), &cairo_destroy);
        cairo_set_source_rgb(cairo.get(), 1, 1, 1);
        cairo_paint(cairo.get());
        draw(cairo.get());
        // A cairo context keeps its first error and ignores later drawing, so one check after draw
        // covers all its calls.
        if (const cairo_status_t status = cairo_status(cairo.get()); status != CAIRO_STATUS_SUCCESS)
            drawingFailed(status);
    }
    std::string png;
    if (const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &appendBytes, &png);
        status != CAIRO_STATUS_SUCCESS)
        drawingFailed(status);
    return png;
}

ComPtr<core::IUnknown> pictureValue(const std::string& png) {
    return ComPtr<core::IUnknown>(core::create_binary_data_value(png).get());
}

}  // namespace host
