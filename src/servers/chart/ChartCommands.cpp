/*
 * Answers the picture commands for charts, flowcharts, Gantt charts, dendrograms and geo schemes.
 * Each command wraps the context in a ChartRequest, reads the parameters together with the element
 * they describe, demands the interface it needs and draws at the scale from
 * computeChartPictureScale. Most pictures are stored and the answer carries their address;
 * chartImg writes the render result itself, and ganttChartImgValue writes the picture as a simple
 * value.
 */
#include "servers/chart/ChartCommands.h"

#include <utility>

#include "core/Locale.h"
#include "errors/PontrelException.h"
#include "host/ApplicationInfo.h"
#include "servers/chart/ChartPictureScale.h"
#include "servers/chart/ChartRequest.h"
#include "servers/chart/ChartViewWork.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {

namespace {

using host::IChartSerializer;

// The document type of the chart's answer.
constexpr std::u16string_view kChartAnswerNamespace = u"/8.2/tarmex/ws";
constexpr std::u16string_view kChartAnswerType = u"ChartResponseParam";

// The view through which a Gantt chart or a dendrogram is drawn.
core::ComPtr<host::IChartView> elementView(core::IUnknown* element) {
    auto view = requireElement<host::IChartViewHost>(element)->getView();
    // Checked here so that layout and drawing can use the view without a null test of their own.
    if (!view) throwAssertionFailure("view != nullptr");
    return view;
}

// The configuration's style handed to the chart.
void applyConfigurationStyle(host::IChartStyleTarget* target) {
    // Stays null without the properties service; applyStyle is called all the same and then
    // receives a null style.
    core::ComPtr<core::IUnknown> style;
    if (auto* properties = core::queryService<host::IConfigurationProperties>()) properties->getStyle(style, false);
    target->applyStyle(style.get(), host::kChartStyleIid);
}

// Reads a Gantt chart's record and lays out the chart's view.
std::pair<core::ComPtr<host::IGanttChart>, core::ComPtr<host::IChartView>> layOutGanttElement(
    ChartRequest& request, host::GanttChartImgParams& params, GanttChartDrawing& drawing) {
    // Fills params as well as returning the element, so it must come before params.scale is used
    // below.
    const auto element = request.readElement(params, &IChartSerializer::readGanttChartImgParams);
    auto chart = requireElement<host::IGanttChart>(element.get());
    auto view = elementView(chart.get());
    layOutGanttChart(chart.get(), view.get(), params, computeChartPictureScale(params.scale, params.keepScale),
                     drawing);
    // Both pointers are handed over so that the chart and its view stay held while the caller
    // draws.
    return std::make_pair(std::move(chart), std::move(view));
}

}  // namespace

// Nothing is stored under an address here: renderChart receives result and text to fill, and both
// go into the answer, whose namespace and type are named explicitly.
void ChartCommands::chartImg(zorv::IRequestContext* context) {
    ChartRequest request(context);
    host::ChartParams params;
    const auto element = request.readElement(params, &IChartSerializer::readChartImgParams);
    const auto chart = requireElement<host::IChart>(element.get());
    // Must come before renderChart, so that the picture is drawn with the configuration's style.
    applyConfigurationStyle(requireElement<host::IChartStyleTarget>(chart.get()).get());
    const bool rightToLeft = core::Locale::isRTL(request.infoBase()->getSessionLocale());
    const WString key = chartPictureKey(params.ownerId, params.elementPath);
    auto* service = getChartRenderService();
    if (!service)
        throw PontrelException(PontrelException::kInternalError, request.request(),
                               loadModuleString("IDS_CHART_NO_RENDER_SERVICE"));
    // A percentage: 150 reaches renderChart as the factor 1.5, whereas the flowchart and geo
    // scheme calls take the number undivided.
    const std::int32_t scale = computeChartPictureScale(params.scale, params.keepScale);
    core::ComPtr<core::IUnknown> result;
    WString text;
    service->renderChart(result, chart.get(), params.width, params.height, scale / 100.0, text, false, true, key,
                         rightToLeft);
    request.answer(
        [&](IChartSerializer& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
            serializer.writeChartImgAnswer(factory, document.writer(), document.serialization(), text, result);
        },
        kChartAnswerNamespace, kChartAnswerType);
}

void ChartCommands::flowchartImg(zorv::IRequestContext* context) {
    ChartRequest request(context);
    host::FlowchartImgParams params;
    const auto element = request.readElement(params, &IChartSerializer::readFlowchartImgParams);
    const auto scheme = requireElement<host::IGraphicalScheme>(element.get());
    const std::int32_t scale = computeChartPictureScale(params.scale, params.keepScale);
    core::ComPtr<host::IGraphicalSchemeItems> items;
    scheme->getItems(items);
    const auto maker = requireElement<host::IGraphicalSchemePictureMaker>(scheme.get());

    core::ComPtr<core::IUnknown> picture;
    maker->makePicture(picture, params.width, params.height, host::kPictureFormatPng, params.withSecondPicture, scale);
    // One string carries both addresses when a second picture is asked for: "a" and "b" become
    // "a|b".
    WString address = request.store(params, picture.get());
    if (params.withSecondPicture) {
        core::ComPtr<core::IUnknown> second;
        maker->makeSecondPicture(second, params.width, params.height, host::kPictureFormatPng, scale);
        address += u"|" + request.store(params, second.get());
    }
    host::FlowchartPictureInfo info;
    const host::ChartSize size = maker->getPictureSize();
    // Uses the same scale as the picture and the hit areas, so that the client gets sizes and
    // areas that match what was drawn.
    info.pictureSize = {scaleChartCoordinate(size.width, scale), scaleChartCoordinate(size.height, scale)};
    if (params.withHitAreas) collectSchemeHitAreas(items.get(), scale, info);
    request.answer([&](IChartSerializer& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
        serializer.writeFlowchartImgAnswer(factory, document.writer(), document.serialization(), address, info);
    });
}

// One drawing object goes through layout and drawing, and the answer then reads its picture, areas
// and scroll values. The picture is stored first because the answer carries only its address.
void ChartCommands::ganttChartImg(zorv::IRequestContext* context) {
    ChartRequest request(context);
    host::GanttChartImgParams params;
    GanttChartDrawing drawing;
    const auto gantt = layOutGanttElement(request, params, drawing);
    // These names refer into gantt, which holds the chart and the view and must live as long as
    // they are used.
    const auto& [chart, view] = gantt;
    drawGanttChart(chart.get(), view.get(), params, drawing);
    const WString address = request.store(params, drawing.picture.get());
    request.answer([&](IChartSerializer& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
        serializer.writeGanttChartImgAnswer(factory, document.writer(), document.serialization(), address,
                                            drawing.viewAreas, drawing.elementAreas, drawing.chartAreas,
                                            drawing.scroll[1], drawing.scroll[0], drawing.scroll[2], drawing.extent,
                                            drawing.drawnArea);
    });
}

// Reads and lays out the chart as ganttChartImg does, but drops the layout's drawing data and puts
// the picture into the answer itself.
void ChartCommands::ganttChartImgValue(zorv::IRequestContext* context) {
    ChartRequest request(context);
    host::GanttChartImgParams params;
    GanttChartDrawing discarded;
    const auto gantt = layOutGanttElement(request, params, discarded);
    // Drawn before startAnswer, so a failure while drawing is thrown before the answer is begun
    // with status 200.
    const core::ComPtr<core::IUnknown> picture = drawGanttChartValue(gantt.second.get(), params);
    startAnswer(context, 200);
    ResponseDocument document(context);
    calltarget::writeSimpleValue(document, request.serializers(), request.source(), picture.get());
    document.close();
}

void ChartCommands::dendrogramImg(zorv::IRequestContext* context) {
    ChartRequest request(context);
    host::DendrogramImgParams params;
    const auto element = request.readElement(params, &IChartSerializer::readDendrogramImgParams);
    const auto dendrogram = requireElement<host::IDendrogram>(element.get());
    // Comes before the view is taken, so that layout and picture follow the refreshed dendrogram.
    dendrogram->refresh();
    const auto view = elementView(dendrogram.get());
    // Handed to drawDendrogram along with the scale and read by the answer, so the drawing has to
    // come first.
    host::DendrogramPictureInfo info;
    const auto picture = drawDendrogram(dendrogram.get(), view.get(), params,
                                        computeChartPictureScale(params.scale, params.keepScale), info);
    const WString address = request.store(params, picture.get());
    request.answer([&](IChartSerializer& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
        serializer.writeDendrogramImgAnswer(factory, document.writer(), document.serialization(), address, info);
    });
}

void ChartCommands::geoSchemeImg(zorv::IRequestContext* context) {
    ChartRequest request(context);
    host::ChartParams params;
    const auto element = request.readElement(params, &IChartSerializer::readGeoSchemeImgParams);
    const auto scheme = requireElement<host::IGeoScheme>(element.get());
    // Set on the scheme because makePicture is given no scale; it has to precede both the drawing
    // and the hit areas.
    scheme->setScale(computeChartPictureScale(params.scale, params.keepScale));
    core::ComPtr<core::IUnknown> picture;
    scheme->makePicture(picture, params.width, params.height, host::kPictureFormatPng, false, nullptr);
    host::GeoAreaList areas;
    // Asks for the areas of the whole requested picture: 400 by 300 gives {0, 0, 400, 300}.
    scheme->getHitAreas(areas, {0, 0, params.width, params.height});
    const WString address = request.store(params, picture.get());
    request.answer([&](IChartSerializer& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
        serializer.writeGeoSchemeImgAnswer(factory, document.writer(), document.serialization(), address, areas);
    });
}

}  // namespace zorvcore
