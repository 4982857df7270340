// The scale and size rules of chart pictures, the chart render service, and
// the item order of graphical schemes.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Strings.h"
#include "host/Charts.h"
#include "host/Http.h"

namespace zorvcore {

// True for the interface variants 8, 16 and 32.
bool isLumoInterfaceVariant(std::int32_t code);

// The percentage (0 means 100), enlarged by 16/13 unless keepScale is set
// when the configuration's interface variant is a Lumo one and its
// compatibility version is below 80310; truncated toward zero.
std::int32_t computeChartPictureScale(std::uint32_t percentage, bool keepScale);

// The scale correction for a given configuration, the rule above without
// the lookup of the configuration's properties.
std::int32_t computeChartPictureScale(std::uint32_t percentage, bool keepScale, std::int32_t interfaceVariant,
                                      std::int32_t compatibilityVersion);

// v * scale / 100 rounded half away from zero.
std::int32_t scaleChartCoordinate(std::int32_t value, std::int32_t scale);

// The process's chart render service, borrowed; null when none.
host::IChartRenderService* getChartRenderService();

// The largest picture, in pixels, the server draws.
inline constexpr std::int64_t kMaxChartPicturePixels = 1'000'000;

// Refuses a side of zero or less (400) and a picture of more than
// kMaxChartPicturePixels (the internal code of too large pictures).
void checkChartPictureSize(std::int32_t width, std::int32_t height, host::IHttpRequest* request);

// Sets entry position - 1 of the order to the id, extending the order with
// zeros; a position of 0 is refused as a broken precondition.
void placeSchemeItem(std::vector<std::uint32_t>& order, std::uint32_t position, std::uint32_t id);

// The owner id's text followed by each index of the path in base 16.
core::WString chartPictureKey(const core::Guid& ownerId, const std::vector<std::uint32_t>& elementPath);

}  // namespace zorvcore
