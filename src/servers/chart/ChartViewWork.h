// The work the chart commands do on the chart components: the hit areas of
// a graphical scheme, and the drawing of Gantt charts and dendrograms
// through their views.
#pragma once
#include <array>
#include <cstdint>
#include <utility>

#include "host/Charts.h"

namespace zorvcore {

// Fills the info's areas (in reverse item order, each point scaled by the
// coordinate rule) and its order (the item ids by position).
void collectSchemeHitAreas(host::IGraphicalSchemeItems* items, std::int32_t scale, host::FlowchartPictureInfo& info);

// What a drawn Gantt chart answers beside its picture.
struct GanttChartDrawing {
    core::ComPtr<core::IUnknown> picture;
    host::GanttAreaList chartAreas;      // of IGanttChart::getChartAreas
    host::ElementAreaList elementAreas;  // of IGanttChart::getChartAreas
    std::pair<std::int64_t, std::int64_t> extent{};
    host::ElementAreaList viewAreas;     // of IChartView::getElementAreas
    host::ChartRectangle drawnArea;
    std::array<host::GanttScrollState, 3> scroll{};  // by scroll part
};

// Scales the view, bounds it to the picture, moves every scroll part to the
// record's offset (from position 0), lays it out and takes its areas.
void layOutGanttChart(host::IGanttChart* chart, host::IChartView* view, const host::GanttChartImgParams& params,
                      std::int32_t scale, GanttChartDrawing& drawing);
// Draws the laid-out chart as PNG between beginDraw and endDraw, then reads
// the scroll states of the parts.
void drawGanttChart(host::IGanttChart* chart, host::IChartView* view, const host::GanttChartImgParams& params,
                    GanttChartDrawing& drawing);
// The laid-out chart's picture in the record's picture format.
core::ComPtr<core::IUnknown> drawGanttChartValue(host::IChartView* view, const host::GanttChartImgParams& params);

// Moves the dendrogram's view by the record's offsets from
// where it stands, fills the info and draws the picture as PNG.
core::ComPtr<core::IUnknown> drawDendrogram(host::IDendrogram* dendrogram, host::IChartView* view,
                                            const host::DendrogramImgParams& params, std::int32_t scale,
                                            host::DendrogramPictureInfo& info);

}  // namespace zorvcore
