/*
 * Holds the arithmetic behind chart pictures: the percentage they are drawn at, the scaling of
 * single coordinates, the limit on their size and the slot order of scheme items. The two-argument
 * scale function gathers the configuration's variant and version and passes them to the
 * four-argument one, whose result depends on its arguments alone. No function here keeps state
 * between calls.
 */
#include "servers/chart/ChartPictureScale.h"

#include <cmath>

#include "errors/PontrelException.h"
#include "host/ApplicationInfo.h"
#include "module/ZorvModule.h"

namespace zorvcore {

namespace {

// Compatibility versions from this one on draw Lumo pictures at their own scale.
constexpr std::int32_t kUncorrectedCompatibilityVersion = 80310;
constexpr double kLumoScaleFactor = 16.0 / 13.0;

}  // namespace

bool isLumoInterfaceVariant(std::int32_t code) { return code == 8 || code == 16 || code == 32; }

std::int32_t computeChartPictureScale(std::uint32_t percentage, bool keepScale, std::int32_t interfaceVariant,
                                      std::int32_t compatibilityVersion) {
    double scale = percentage == 0 ? 100.0 : static_cast<double>(percentage);
    if (!keepScale && isLumoInterfaceVariant(interfaceVariant) &&
        compatibilityVersion < kUncorrectedCompatibilityVersion)
        scale *= kLumoScaleFactor;
    // For a Lumo variant below the version bound, 100 becomes 123.07 and is cut to 123, and 150
    // becomes 184.6 and is cut to 184.
    return static_cast<std::int32_t>(std::trunc(scale));
}

std::int32_t computeChartPictureScale(std::uint32_t percentage, bool keepScale) {
    // These defaults mean no correction: 0 is not a Lumo variant and the version equals the bound,
    // so without a properties service the percentage stays as given.
    std::int32_t variant = 0;
    std::int32_t version = kUncorrectedCompatibilityVersion;
    if (!keepScale) {
        if (auto* properties = core::queryService<host::IConfigurationProperties>()) {
            variant = properties->getInterfaceVariant();
            version = properties->getCompatibilityVersion();
        }
    }
    return computeChartPictureScale(percentage, keepScale, variant, version);
}

std::int32_t scaleChartCoordinate(std::int32_t value, std::int32_t scale) {
    const double product = static_cast<double>(value) * scale / 100.0;
    // A half is added away from zero before the cast cuts the fraction: 5 at scale 50 gives 2.5,
    // then 3, and -5 gives -3.
    return static_cast<std::int32_t>(product >= 0 ? product + 0.5 : product - 0.5);
}

host::IChartRenderService* getChartRenderService() { return core::queryService<host::IChartRenderService>(); }

void checkChartPictureSize(std::int32_t width, std::int32_t height, host::IHttpRequest* request) {
    // Tested before the product, since two negative sides would multiply to a positive number.
    if (width <= 0 || height <= 0)
        throw PontrelException(PontrelException::kBadRequest, request, loadModuleString("IDS_CHART_BAD_SIZE"));
    // Both sides are widened first because the product of two 32-bit values can overflow; 1000 by
    // 1000 is exactly at the limit and passes.
    if (static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > kMaxChartPicturePixels)
        throw PontrelException(PontrelException::kTooLargePicture, request,
                               loadModuleString("IDS_CHART_PICTURE_TOO_LARGE"));
}

void placeSchemeItem(std::vector<std::uint32_t>& order, std::uint32_t position, std::uint32_t id) {
    if (position == 0) throwAssertionFailure("position > 0");
    // Items may come in any order: position 3 on an empty order gives 0, 0, id, and the gaps hold
    // 0 until their items arrive. A repeated position replaces the earlier id.
    if (order.size() < position) order.resize(position, 0);
    order[position - 1] = id;
}

core::WString chartPictureKey(const core::Guid& ownerId, const std::vector<std::uint32_t>& elementPath) {
    core::WString key = core::to_string(ownerId);
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    for (const std::uint32_t index : elementPath) {
        // Eight digits hold any 32-bit index. They are produced lowest first and appended
        // backwards, so 26 is collected as a, 1 and written as 1a; the do loop makes index 0 give
        // one digit.
        char16_t digits[8];
        std::size_t count = 0;
        std::uint32_t rest = index;
        do {
            digits[count++] = kDigits[rest % 16];
            rest /= 16;
        } while (rest != 0);
        while (count > 0) key += digits[--count];
    }
    return key;
}

}  // namespace zorvcore
