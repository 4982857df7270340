/*
 * Drives the chart components to collect hit areas and draw pictures. A Gantt chart takes two
 * steps on the same view: layOutGanttChart positions it, then drawGanttChart or
 * drawGanttChartValue draws it, with GanttChartDrawing collecting what the first two produce. A
 * dendrogram is laid out and drawn in a single call. For graphical schemes only the hit areas and
 * the item order are gathered here.
 */
#include "servers/chart/ChartViewWork.h"

#include <memory>

#include "module/ZorvModule.h"
#include "servers/chart/ChartPictureScale.h"

namespace zorvcore {

namespace {

constexpr std::int32_t kScrollParts = 3;

host::ChartRectangle pictureBounds(const host::ChartParams& params) { return {0, 0, params.width, params.height}; }

void readScrollState(host::IChartView* view, std::int32_t part, host::GanttScrollState& state) {
    view->getScrollState(part, state.first, state.second, state.position);
}

void readScrollState(host::IChartView* view, std::int32_t part, host::ChartScrollState& state) {
    view->getScrollState(part, state.first, state.second, state.position);
}

}  // namespace

void collectSchemeHitAreas(host::IGraphicalSchemeItems* items, std::int32_t scale, host::FlowchartPictureInfo& info) {
    const std::uint32_t count = items ? items->count() : 0;
    info.order.assign(count, 0);
    // The test reads the index before lowering it, so the unsigned counter runs from count - 1 to
    // 0 without wrapping: 2, 1, 0 for three items. With null items the count is 0 and the body
    // never runs.
    for (std::uint32_t index = count; index-- > 0;) {
        core::ComPtr<host::IGraphicalSchemeItem> item;
        items->item(item, index);
        if (!item) throwAssertionFailure("item != nullptr");
        auto area = std::make_shared<host::HitAreaRec>();
        item->getHitArea(area->polylines);
        for (host::ChartPolyline& polyline : area->polylines)
            for (host::ChartPoint& point : polyline.points) {
                point.x = scaleChartCoordinate(point.x, scale);
                point.y = scaleChartCoordinate(point.y, scale);
            }
        area->itemId = item->getId();
        info.areas.push_back(area);
        // The slot follows the item's own position, not the loop index; the order already has
        // count entries and grows only for a position beyond that.
        placeSchemeItem(info.order, item->getPosition(), area->itemId);
    }
}

void layOutGanttChart(host::IGanttChart* chart, host::IChartView* view, const host::GanttChartImgParams& params,
                      std::int32_t scale, GanttChartDrawing& drawing) {
    view->setScale(scale, true);
    view->setBounds(pictureBounds(params));
    // The positions are read before any move because the next loop needs them to bring each part
    // back to 0. A part at 40 with a requested offset of 25 moves by -40, then by 25, and ends at
    // 25.
    for (std::int32_t part = 0; part < kScrollParts; ++part) readScrollState(view, part, drawing.scroll[part]);
    for (std::int32_t part = 0; part < kScrollParts; ++part) view->scrollBy(-drawing.scroll[part].position, part);
    for (std::int32_t part = 0; part < kScrollParts; ++part) view->scrollBy(params.scrollOffsets[part], part);
    // Comes after the scale, bounds and scrolling, and before the areas are taken, so that they
    // describe the chart as it will be drawn.
    view->updateLayout();
    chart->getChartAreas(drawing.chartAreas, drawing.elementAreas, drawing.extent);
    view->getElementAreas(drawing.viewAreas);
}

void drawGanttChart(host::IGanttChart* chart, host::IChartView* view, const host::GanttChartImgParams& params,
                    GanttChartDrawing& drawing) {
    // Takes the rectangles of the first two parts, which are not kept; the third goes to
    // drawnArea.
    host::ChartRectangle scratch;
    chart->beginDraw();
    // endDraw must match beginDraw on both ways out, so a failed drawing closes the pair before
    // the exception goes on to the caller.
    try {
        view->drawPicture(drawing.picture, params.width, params.height, host::kPictureFormatPng, true,
                          drawing.scroll[0].drawn, scratch, drawing.scroll[1].drawn, scratch,
                          drawing.scroll[2].drawn, drawing.drawnArea);
    } catch (...) {
        chart->endDraw();
        throw;
    }
    chart->endDraw();
    // Refreshes first, second and position after drawing; the drawn values that drawPicture was
    // given to fill are left alone.
    for (std::int32_t part = 0; part < kScrollParts; ++part) readScrollState(view, part, drawing.scroll[part]);
}

core::ComPtr<core::IUnknown> drawGanttChartValue(host::IChartView* view, const host::GanttChartImgParams& params) {
    core::ComPtr<core::IUnknown> picture;
    // One variable and one rectangle stand in for all three parts' outputs, since only the picture
    // is returned.
    std::int32_t value = 0;
    host::ChartRectangle scratch;
    view->drawPicture(picture, params.width, params.height, params.pictureFormat, true, value, scratch, value,
                      scratch, value, scratch);
    return picture;
}

core::ComPtr<core::IUnknown> drawDendrogram(host::IDendrogram* dendrogram, host::IChartView* view,
                                            const host::DendrogramImgParams& params, std::int32_t scale,
                                            host::DendrogramPictureInfo& info) {
    view->setScale(scale, true);
    // The offsets are crossed: entry 1 moves part 0 and entry 0 moves part 1. Swapping them would
    // scroll the picture along the wrong part.
    view->scrollBy(params.scrollOffsets[1], 0);
    view->scrollBy(params.scrollOffsets[0], 1);
    dendrogram->fillLayout(view, info, pictureBounds(params));
    core::ComPtr<core::IUnknown> picture;
    // Only two parts are reported for a dendrogram; the third pair of outputs is taken here and
    // dropped.
    std::int32_t scratchValue = 0;
    host::ChartRectangle scratch;
    view->drawPicture(picture, params.width, params.height, host::kPictureFormatPng, true, info.firstValue,
                      info.firstRectangle, info.secondValue, info.secondRectangle, scratchValue, scratch);
    readScrollState(view, 0, info.part0);
    readScrollState(view, 1, info.part1);
    return picture;
}

}  // namespace zorvcore
