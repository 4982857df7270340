// Recording doubles of the chart components: a drawing view whose scroll
// parts stand at given positions, a Gantt chart and a dendrogram over it.
// Each call is logged in order with what it was given.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "TestObjects.h"
#include "host/Charts.h"

namespace zorvtest {

using ChartLog = std::vector<std::string>;

// The log is held by reference, so it must outlive the double. Giving one log to several doubles
// shows the order of calls across them.
class RecordingChartView : public TestObject<host::IChartView> {
public:
    explicit RecordingChartView(ChartLog& log) : log(log) {}
    void setScale(std::int32_t scale, bool flag) override {
        log.push_back("setScale " + std::to_string(scale) + (flag ? " true" : " false"));
    }
    // The edges are logged as left, top, right, bottom: {0, 0, 640, 480} gives "setBounds 0 0 640
    // 480".
    void setBounds(const host::ChartRectangle& b) override {
        log.push_back("setBounds " + std::to_string(b.left) + " " + std::to_string(b.top) + " " +
                      std::to_string(b.right) + " " + std::to_string(b.bottom));
    }
    // This query is not logged. Part 2 answers first 12, second 22 and positions[2], so mixed-up
    // parts or outputs show. The part indexes a three-element array unchecked and must be 0 to 2.
    void getScrollState(std::int32_t part, std::int32_t& first, std::int32_t& second, std::int32_t& position) override {
        first = 10 + part, second = 20 + part, position = positions[part];
    }
    // The move is also applied, without clamping: after scrollBy(5, 1) from 0 the log has
    // "scrollBy 5 1" and getScrollState reports position 5 for part 1.
    void scrollBy(std::int32_t delta, std::int32_t part) override {
        log.push_back("scrollBy " + std::to_string(delta) + " " + std::to_string(part));
        positions[part] += delta;
    }
    void updateLayout() override { log.push_back("updateLayout"); }
    void getElementAreas(host::ElementAreaList&) override { log.push_back("getElementAreas"); }
    // Only width, height and format are logged. The picture and the first two rectangles stay as
    // the caller passed them.
    void drawPicture(core::ComPtr<core::IUnknown>&, std::int32_t width, std::int32_t height, std::int32_t format, bool,
                     std::int32_t& value0, host::ChartRectangle&, std::int32_t& value1, host::ChartRectangle&,
                     std::int32_t& value2, host::ChartRectangle& rectangle2) override {
        log.push_back("drawPicture " + std::to_string(width) + " " + std::to_string(height) + " " +
                      std::to_string(format));
        // Distinct values let a test see which output ended up where.
        value0 = 100, value1 = 101, value2 = 102;
        rectangle2 = {1, 2, 3, 4};
    }

    ChartLog& log;
    // All parts start at 0; a test may set other positions before the code under test runs.
    std::array<std::int32_t, 3> positions{};
};

class RecordingGanttChart : public TestObject<host::IGanttChart> {
public:
    explicit RecordingGanttChart(ChartLog& log) : log(log) {}
    // The output lists and the pair are left untouched; only the call's place in the log matters.
    void getChartAreas(host::GanttAreaList&, host::ElementAreaList&, std::pair<std::int64_t, std::int64_t>&) override {
        log.push_back("getChartAreas");
    }
    void beginDraw() override { log.push_back("beginDraw"); }
    void endDraw() override { log.push_back("endDraw"); }

    ChartLog& log;
};

class RecordingDendrogram : public TestObject<host::IDendrogram> {
public:
    explicit RecordingDendrogram(ChartLog& log) : log(log) {}
    void refresh() override { log.push_back("refresh"); }
    // Of the rectangle only right and bottom reach the log, and the picture information is not
    // filled.
    void fillLayout(host::IChartView*, host::DendrogramPictureInfo&, const host::ChartRectangle& b) override {
        log.push_back("fillLayout " + std::to_string(b.right) + " " + std::to_string(b.bottom));
    }

    ChartLog& log;
};

}  // namespace zorvtest
