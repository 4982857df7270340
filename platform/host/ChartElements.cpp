// The chart-like elements of the stand-in forms component, made from their
// attributes' data: a chart of one series, a graphical scheme of named
// rectangles (GraphicalScheme.cpp), and a geographical scheme of the
// configuration (GeoScheme.cpp); and the chart
// render service, which draws a chart as bars and keeps its picture in the
// temporary storage of the request's seance under the picture key.
#include <algorithm>

#include <cairo.h>

#include "ChartServices.h"
#include "PlatformServices.h"
#include "SchemeDocuments.h"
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
        return ComPtr<core::IUnknown>(createGraphicalScheme(GraphicalSchemeContent{attribute.items, {}}).get());
    if (attribute.type == kGeoSchemeType) {
        const GeoSchemeDescription* scheme = configuration ? configuration->findGeoScheme(attribute.geoScheme) : nullptr;
        if (!scheme) return nullptr;
        return ComPtr<core::IUnknown>(createGeoScheme(*scheme).get());
    }
    return nullptr;
}

ComPtr<IChartRenderService> createChartRenderService() {
    return core::makeObject<ChartRenderService, IChartRenderService>();
}

}  // namespace host
