// The chart-like elements of the stand-in forms component, made from their
// attributes' data: a chart of one series, a graphical scheme of named
// rectangles, and a geographical scheme of the configuration; and the chart
// render service, which draws a chart as bars and keeps its picture in the
// temporary storage of the request's seance under the picture key.
#include <algorithm>
#include <cmath>
#include <limits>

#include <cairo.h>

#include "ChartServices.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Services.h"

namespace host {

namespace {

class Chart final : public core::Counted<IChart, IChartStyleTarget> {
public:
    explicit Chart(const FormAttributeDescription& attribute)
        : title_(attribute.titles.empty() ? attribute.name : attribute.titles.begin()->second),
          series_(attribute.series) {}
    WString getTitle() override { return title_; }
    std::vector<double> getSeries() override { return series_; }
    // The demo configuration has no style: the chart keeps its own colours.
    void applyStyle(core::IUnknown*, const Guid&) override {}

private:
    const WString title_;
    const std::vector<double> series_;
};

class SchemeItem final : public core::Counted<IGraphicalSchemeItem> {
public:
    SchemeItem(const SchemeItemDescription& item, std::uint32_t position) : item_(item), position_(position) {}
    void getHitArea(std::vector<ChartPolyline>& polylines) override {
        polylines = {ChartPolyline{{{item_.left, item_.top},
                                    {item_.right, item_.top},
                                    {item_.right, item_.bottom},
                                    {item_.left, item_.bottom}},
                                   0}};
    }
    std::uint32_t getId() override { return position_; }
    std::uint32_t getPosition() override { return position_; }

private:
    const SchemeItemDescription item_;
    const std::uint32_t position_;
};

class SchemeItems final : public core::Counted<IGraphicalSchemeItems> {
public:
    explicit SchemeItems(const std::vector<SchemeItemDescription>& items) : items_(items) {}
    std::uint32_t count() override { return static_cast<std::uint32_t>(items_.size()); }
    void item(ComPtr<IGraphicalSchemeItem>& item, std::uint32_t index) override {
        item = index < items_.size() ? core::makeObject<SchemeItem, IGraphicalSchemeItem>(items_[index], index + 1)
                                     : nullptr;
    }

private:
    const std::vector<SchemeItemDescription> items_;
};

class GraphicalScheme final : public core::Counted<IGraphicalScheme, IGraphicalSchemePictureMaker> {
public:
    explicit GraphicalScheme(const FormAttributeDescription& attribute) : items_(attribute.items) {}
    void getItems(ComPtr<IGraphicalSchemeItems>& items) override {
        items = core::makeObject<SchemeItems, IGraphicalSchemeItems>(items_);
    }
    void makePicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height, std::int32_t,
                     bool, std::int32_t scale) override {
        picture = pictureValue(draw(width, height, scale, 0.2, 0.4, 0.8));
    }
    // The second picture shows the items as selected.
    void makeSecondPicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height, std::int32_t,
                           std::int32_t scale) override {
        picture = pictureValue(draw(width, height, scale, 0.9, 0.5, 0.1));
    }
    ChartSize getPictureSize() override {
        ChartSize size;
        for (const SchemeItemDescription& item : items_) {
            size.width = std::max(size.width, item.right);
            size.height = std::max(size.height, item.bottom);
        }
        return size;
    }

private:
    std::string draw(std::int32_t width, std::int32_t height, std::int32_t scale, double red, double green,
                     double blue) const {
        return drawPngPicture(width, height, [&](cairo_t* cairo) {
            cairo_scale(cairo, scale / 100.0, scale / 100.0);
            cairo_set_line_width(cairo, 2);
            for (const SchemeItemDescription& item : items_) {
                cairo_rectangle(cairo, item.left, item.top, item.right - item.left, item.bottom - item.top);
                cairo_set_source_rgb(cairo, red, green, blue);
                cairo_stroke(cairo);
                cairo_move_to(cairo, item.left + 6, (item.top + item.bottom) / 2.0 + 4);
                cairo_set_font_size(cairo, 12);
                cairo_show_text(cairo, item.name.toUtf8().c_str());
            }
        });
    }

    const std::vector<SchemeItemDescription> items_;
};

// The areas of the configuration's scheme fitted into the picture, north up.
class GeoScheme final : public core::Counted<IGeoScheme> {
public:
    GeoScheme(std::shared_ptr<const ApplicationConfiguration> configuration, const GeoSchemeDescription& scheme)
        : configuration_(std::move(configuration)), scheme_(scheme) {}
    void setScale(std::int32_t scale) override { scale_ = scale; }
    void makePicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height, std::int32_t, bool,
                     core::IUnknown*) override {
        const ChartRectangle bounds{0, 0, width, height};
        picture = pictureValue(drawPngPicture(width, height, [&](cairo_t* cairo) {
            cairo_set_line_width(cairo, std::max(1.0, scale_ / 100.0));
            for (const GeoSchemeAreaDescription& area : scheme_.areas) {
                const std::vector<ChartPoint> outline = outlineOf(area, bounds);
                for (const ChartPoint& point : outline) cairo_line_to(cairo, point.x, point.y);
                cairo_close_path(cairo);
                cairo_set_source_rgb(cairo, 0.6, 0.8, 0.6);
                cairo_fill_preserve(cairo);
                cairo_set_source_rgb(cairo, 0.1, 0.3, 0.1);
                cairo_stroke(cairo);
            }
        }));
    }
    void getHitAreas(GeoAreaList& areas, const ChartRectangle& bounds) override {
        areas.clear();
        for (const GeoSchemeAreaDescription& area : scheme_.areas) {
            auto record = std::make_shared<GeoAreaRec>();
            record->name = area.name;
            record->value = Value(ComPtr<core::IUnknown>(core::create_text_value(area.name).get()));
            record->outlines = {outlineOf(area, bounds)};
            areas.push_back(std::move(record));
        }
    }

private:
    // The area's outline in the picture's pixels: the scheme's extent fills the bounds.
    std::vector<ChartPoint> outlineOf(const GeoSchemeAreaDescription& area, const ChartRectangle& bounds) const {
        double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
        for (const GeoSchemeAreaDescription& each : scheme_.areas)
            for (const GeoPoint& point : each.points) {
                minX = std::min(minX, point.x), maxX = std::max(maxX, point.x);
                minY = std::min(minY, point.y), maxY = std::max(maxY, point.y);
            }
        const double spanX = maxX > minX ? maxX - minX : 1, spanY = maxY > minY ? maxY - minY : 1;
        const auto pixel = [&](const GeoPoint& point) {
            return ChartPoint{
                bounds.left + static_cast<std::int32_t>(std::lround((point.x - minX) / spanX * (bounds.right - bounds.left))),
                bounds.top + static_cast<std::int32_t>(std::lround((maxY - point.y) / spanY * (bounds.bottom - bounds.top)))};
        };
        std::vector<GeoPoint> corners = area.points;
        if (area.box && corners.size() == 2)
            corners = {corners[0], {corners[1].x, corners[0].y}, corners[1], {corners[0].x, corners[1].y}};
        std::vector<ChartPoint> outline;
        for (const GeoPoint& point : corners) outline.push_back(pixel(point));
        return outline;
    }

    const std::shared_ptr<const ApplicationConfiguration> configuration_;
    const GeoSchemeDescription& scheme_;
    std::int32_t scale_ = 100;
};

class ChartRenderService final : public core::Counted<IChartRenderService> {
public:
    void renderChart(ComPtr<core::IUnknown>& result, IChart* chart, std::int32_t width, std::int32_t height,
                     double scale, WString& text, bool, bool, const WString& pictureKey, bool rightToLeft) override {
        if (!chart) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "chart != nullptr");
        const std::vector<double> series = chart->getSeries();
        const std::string png = drawPngPicture(width, height, [&](cairo_t* cairo) {
            double top = 0;
            for (const double value : series) top = std::max(top, value);
            if (series.empty() || top <= 0) return;
            const double slot = static_cast<double>(width) / series.size();
            const double margin = std::min(4.0 * scale, slot / 4);
            cairo_set_source_rgb(cairo, 0.2, 0.45, 0.7);
            for (std::size_t i = 0; i < series.size(); ++i) {
                const std::size_t place = rightToLeft ? series.size() - 1 - i : i;
                const double bar = std::max(0.0, series[i]) / top * (height - 2 * margin);
                cairo_rectangle(cairo, place * slot + margin, height - margin - bar, slot - 2 * margin, bar);
            }
            cairo_fill(cairo);
        });
        auto* environment = core::queryService<IRuntimeEnvironment>();
        const ComPtr<IInfoBaseContext> context = environment ? environment->getCurrentInfoBaseContext() : nullptr;
        auto* storage = core::queryService<ITempStorageService>();
        if (!storage) throw TempStorageException(u"The temporary storage is not available");
        // The key starts with the owner's id.
        Guid ownerId;
        if (pictureKey.size() < 36 || !core::from_string(std::u16string_view(pictureKey).substr(0, 36), ownerId))
            ownerId = core::kNullGuid;
        WString address = WString(kTempStorageAddressPrefix) + pictureKey;
        storage->putValue(context.get(), address, ownerId, pictureValue(png).get(), {});
        text = address;
        result = ComPtr<core::IUnknown>(core::create_text_value(pictureKey).get());
    }
};

}  // namespace

ComPtr<core::IUnknown> createChartElement(std::shared_ptr<const ApplicationConfiguration> configuration,
                                          const FormAttributeDescription& attribute) {
    if (attribute.type == kChartType) return ComPtr<core::IUnknown>(core::makeObject<Chart, IChart>(attribute).get());
    if (attribute.type == kGraphicalSchemeType)
        return ComPtr<core::IUnknown>(core::makeObject<GraphicalScheme, IGraphicalScheme>(attribute).get());
    if (attribute.type == kGeoSchemeType) {
        const GeoSchemeDescription* scheme = configuration ? configuration->findGeoScheme(attribute.geoScheme) : nullptr;
        if (!scheme) return nullptr;
        return ComPtr<core::IUnknown>(core::makeObject<GeoScheme, IGeoScheme>(configuration, *scheme).get());
    }
    return nullptr;
}

ComPtr<IChartRenderService> createChartRenderService() {
    return core::makeObject<ChartRenderService, IChartRenderService>();
}

}  // namespace host
