// The chart components of the stand-in platform: the chart serializer, the
// chart render service, the chart-like elements of form attributes, and the
// drawing of their pictures as PNG (cairo).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/ApplicationConfiguration.h"
#include "host/Charts.h"

// cairo's drawing context, declared as cairo.h does: the callers of this
// header need not see cairo's headers.
typedef struct _cairo cairo_t;

namespace host {

// The attribute types of chart-like elements.
inline constexpr std::u16string_view kChartType = u"Chart";
inline constexpr std::u16string_view kGraphicalSchemeType = u"GraphicalScheme";
inline constexpr std::u16string_view kGeoSchemeType = u"GeoScheme";

ComPtr<IChartSerializer> createChartSerializer();
ComPtr<IChartRenderService> createChartRenderService();

// The element of an attribute of a chart-like type, over the attribute's
// data; null for an attribute of another type.
ComPtr<core::IUnknown> createChartElement(std::shared_ptr<const ApplicationConfiguration> configuration,
                                          const FormAttributeDescription& attribute);

// The PNG bytes of what `draw` draws on a white picture of the size (each
// side above zero); core::Exception when cairo fails.
std::string drawPngPicture(std::int32_t width, std::int32_t height, const std::function<void(cairo_t*)>& draw);

// The picture as the binary value the temporary storage keeps.
ComPtr<core::IUnknown> pictureValue(const std::string& png);

}  // namespace host
