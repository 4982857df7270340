// A geographical scheme: named areas in map coordinates, fitted into the
// picture north up and drawn as PNG (cairo). The same object serves a
// form's scheme attribute and a scheme opened from a file; it reads its
// file, takes a JSON text of the same form, and is kept in the temporary
// storage in its file's form.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <cairo.h>

#include "ChartServices.h"
#include "DocumentJson.h"
#include "PlatformServices.h"
#include "SchemeDocuments.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// The stored description never changes: a load puts a new one in its place, and a caller keeps the
// one it fetched, so a drawing in progress can't see half of a change.
class GeoScheme final : public core::Counted<IGeoScheme, IJsonDocument, core::IStorableValue> {
public:
    GeoScheme() : scheme_(std::make_shared<const GeoSchemeDescription>()) {}
    explicit GeoScheme(GeoSchemeDescription scheme)
        : scheme_(std::make_shared<const GeoSchemeDescription>(std::move(scheme))) {}

    void setScale(std::int32_t scale) override { scale_ = scale; }
    void makePicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height, std::int32_t, bool,
                     core::IUnknown*) override {
        const std::shared_ptr<const GeoSchemeDescription> scheme = this->scheme();
        const ChartRectangle bounds{0, 0, width, height};
        // The scale is a percentage that sets the line width alone; the picture's size comes from
        // width and height. A scale of 250 gives 2.5, while 50 is raised to 1.
        const double lineWidth = std::max(1.0, scale_ / 100.0);
        picture = pictureValue(drawPngPicture(width, height, [&](cairo_t* cairo) {
            cairo_set_line_width(cairo, lineWidth);
            for (const GeoSchemeAreaDescription& area : scheme->areas) {
                const std::vector<ChartPoint> outline = outlineOf(*scheme, area, bounds);
                // With no current point cairo_line_to acts as a move, so the first corner opens
                // the path without a cairo_move_to.
                for (const ChartPoint& point : outline) cairo_line_to(cairo, point.x, point.y);
                cairo_close_path(cairo);
                cairo_set_source_rgb(cairo, 0.6, 0.8, 0.6);
                // The fill must preserve the path because the border is stroked along it. The
                // stroke then clears it, so the next area starts from an empty path.
                cairo_fill_preserve(cairo);
                cairo_set_source_rgb(cairo, 0.1, 0.3, 0.1);
                cairo_stroke(cairo);
            }
        }));
    }
    // Shares outlineOf with the drawing, so the areas match the picture when the bounds start at
    // 0, 0 and have its width and height.
    void getHitAreas(GeoAreaList& areas, const ChartRectangle& bounds) override {
        const std::shared_ptr<const GeoSchemeDescription> scheme = this->scheme();
        areas.clear();
        for (const GeoSchemeAreaDescription& area : scheme->areas) {
            auto record = std::make_shared<GeoAreaRec>();
            record->name = area.name;
            record->value = Value(ComPtr<core::IUnknown>(core::create_text_value(area.name).get()));
            record->outlines = {outlineOf(*scheme, area, bounds)};
            areas.push_back(std::move(record));
        }
    }
    void read(core::IRandomAccessStream* file) override {
        replace(std::make_shared<const GeoSchemeDescription>(readGeoSchemeFile(file)));
    }

    void loadJson(const core::NString& json) override {
        std::string fault;
        std::optional<GeoSchemeDescription> read = parseGeoScheme(json, fault);
        // A text that doesn't parse throws here, before replace, and the current scheme stays.
        if (!read) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, fault.c_str());
        replace(std::make_shared<const GeoSchemeDescription>(std::move(*read)));
    }

    std::string storageKind() override { return kGeoSchemeKind; }
    core::NString serialize() override { return writeGeoScheme(*scheme()); }

private:
    std::shared_ptr<const GeoSchemeDescription> scheme() const { return scheme_.load(); }
    void replace(std::shared_ptr<const GeoSchemeDescription> scheme) { scheme_.store(std::move(scheme)); }

    // The area's outline in the picture's pixels: the scheme's extent fills the bounds.
    static std::vector<ChartPoint> outlineOf(const GeoSchemeDescription& scheme, const GeoSchemeAreaDescription& area,
                                             const ChartRectangle& bounds) {
        // Starting from the opposite extremes lets the first point set all four limits. The extent
        // spans every area, not just the requested one, so that neighbours keep their relative
        // places.
        double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
        for (const GeoSchemeAreaDescription& each : scheme.areas)
            for (const GeoPoint& point : each.points) {
                minX = std::min(minX, point.x), maxX = std::max(maxX, point.x);
                minY = std::min(minY, point.y), maxY = std::max(maxY, point.y);
            }
        // An extent without width or height gets a span of 1, which avoids dividing by zero and
        // puts its points on the left or top edge.
        const double spanX = maxX > minX ? maxX - minX : 1, spanY = maxY > minY ? maxY - minY : 1;
        // Each axis is stretched on its own, so proportions may change. With x from 10 to 30 and
        // bounds from 0 to 200, x = 15 gives 5 / 20 * 200 = 50. Y is measured down from maxY, as
        // map y grows northwards and picture y downwards.
        const auto pixel = [&](const GeoPoint& point) {
            return ChartPoint{
                bounds.left + static_cast<std::int32_t>(std::lround((point.x - minX) / spanX * (bounds.right - bounds.left))),
                bounds.top + static_cast<std::int32_t>(std::lround((maxY - point.y) / spanY * (bounds.bottom - bounds.top)))};
        };
        std::vector<ChartPoint> outline;
        for (const GeoPoint& point : geoAreaCorners(area)) outline.push_back(pixel(point));
        return outline;
    }

    std::atomic<std::shared_ptr<const GeoSchemeDescription>> scheme_;
    std::atomic<std::int32_t> scale_ = 100;
};

}  // namespace

ComPtr<IGeoScheme> createGeoScheme(GeoSchemeDescription scheme) {
    return core::makeObject<GeoScheme, IGeoScheme>(std::move(scheme));
}

core::Result createGeoSchemeInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<GeoScheme>(outer, iid, out);
}

// Restores what serialize wrote. Data that doesn't parse gives null instead of an exception, and
// the parser's message is dropped.
ComPtr<core::IUnknown> readStoredGeoScheme(std::string_view data) {
    std::string fault;
    std::optional<GeoSchemeDescription> scheme = parseGeoScheme(data, fault);
    if (!scheme) return nullptr;
    return ComPtr<core::IUnknown>(createGeoScheme(std::move(*scheme)).get());
}

}  // namespace host
