// The chart server's own rules: dispatch without an infobase, the scale
// correction and the coordinate rule, the picture size limit, the item
// order of graphical schemes, and the calls a Gantt chart's and a
// dendrogram's views receive.
#include <gtest/gtest.h>

#include "ChartDoubles.h"
#include "NoInfoBaseRequestContext.h"
#include "core/Exception.h"
#include "errors/PontrelException.h"
#include "servers/chart/ChartPictureScale.h"
#include "servers/chart/ChartViewWork.h"
#include "servers/chart/PontrelChartServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// The request names a method and a command, so the expected 406 stands for the context without an
// infobase and not for an empty request.
TEST(ChartServer, WithoutAnInfoBaseContextACommandIsRefusedWith406) {
    PontrelChartServerImpl server;
    NoInfoBaseRequestContext context;
    context.request.method = host::kMethodPost;
    context.request.query.add(u"cmd", u"chartImg");
    try {
        server.handleRequest(&context);
        // Reached only when the request comes back without an exception. An exception of another
        // type passes the catch below and fails the test too.
        ADD_FAILURE() << "refused";
    } catch (const PontrelException& e) {
        EXPECT_EQ(e.getStatus(), 406);
    }
}

// A percentage of 0 counts as 100. The correction multiplies by 123/100 and drops the fraction:
// 150 gives 184.5 and so 184. It needs variant 8, 16 or 32, a version below 80310 and keepScale
// off. Variant 24 stays at 100 although it is 16 plus 8, so the variant is compared as a whole
// value and not bit by bit.
TEST(ChartServer, TheScaleIsCorrectedForLumoVariantsBeforeCompatibility80310AndTruncated) {
    const struct {
        std::uint32_t percentage;
        bool keepScale;
        std::int32_t variant, version, scale;
    } cases[] = {
        {0, false, 16, 80309, 123}, {0, false, 8, 80309, 123},  {0, false, 32, 80309, 123},
        {0, false, 16, 80310, 100}, {0, false, 24, 80309, 100}, {0, true, 16, 80309, 100},
        {150, false, 16, 80309, 184}, {150, false, 16, 80310, 150},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeChartPictureScale(c.percentage, c.keepScale, c.variant, c.version), c.scale)
            << c.percentage << " " << c.keepScale << " " << c.variant << " " << c.version;
}

// The scale is a percentage: 5 at 150 is 7.5 and becomes 8, and -5 becomes -8, where rounding
// halves upwards would give -7. 10 at 123 is 12.3 and becomes 12, so only halves and above move
// away from zero.
TEST(ChartServer, CoordinatesRoundHalfAwayFromZero) {
    const struct {
        std::int32_t value, scale, scaled;
    } cases[] = {{5, 150, 8}, {-5, 150, -8}, {10, 123, 12}, {1, 150, 2}, {-1, 150, -2}, {4, 100, 4}, {0, 184, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(scaleChartCoordinate(c.value, c.scale), c.scaled) << c.value << " at " << c.scale;
}

// The limit is inclusive: 1000 by 1000 passes, while 1001 by 1000 is 1001000 pixels and is
// refused. The row with both sides at 2147483647 has a product that does not fit 32 bits, so a
// product that wrapped round could slip under the limit. Status 0 in the table means that no
// exception is expected.
TEST(ChartServer, APictureNeedsSidesAboveZeroAndAtMostAMillionPixels) {
    const struct {
        std::int32_t width, height, status;
    } cases[] = {
        {0, 10, 400}, {10, -1, 400}, {1001, 1000, PontrelException::kTooLargePicture},
        {2147483647, 2147483647, PontrelException::kTooLargePicture}, {1000, 1000, 0}, {1, 1, 0},
    };
    FakeHttpRequest request;
    for (const auto& c : cases) {
        try {
            checkChartPictureSize(c.width, c.height, &request);
            // Runs only when the check returned normally, so a row that expects a refusal fails
            // here because its status is not 0.
            EXPECT_EQ(c.status, 0) << c.width << "x" << c.height;
        } catch (const PontrelException& e) {
            EXPECT_EQ(e.getStatus(), c.status) << c.width << "x" << c.height;
        }
    }
}

// Positions count from one: position 2 fills index 1. Position 4 lies beyond the two items, so the
// vector grows to four and the skipped index 2 holds 0.
TEST(ChartServer, ItemIdsStandByPositionAndAPositionOfZeroIsRefused) {
    std::vector<std::uint32_t> order(2, 0);
    placeSchemeItem(order, 2, 7);
    placeSchemeItem(order, 4, 9);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 7, 0, 9}));
    EXPECT_THROW(placeSchemeItem(order, 0, 5), core::IllegalStateException);
    // The refused position must leave the order as it was, so the check has to come before any
    // resize or write.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 7, 0, 9}));
}

// Each part is first moved back by its own position, then forward by its offset: part 0 stands at
// 5 and gets -5, then 1. The log gives the amount first and the part second. A part already at
// zero still receives a move of 0. The layout is updated once, after all moves, and the areas are
// read from that layout before drawing starts.
TEST(ChartServer, TheGanttChartMovesEveryPartToItsOffsetFromZeroAndDrawsBetweenBeginAndEnd) {
    ChartLog log;
    RecordingChartView view(log);
    view.positions = {5, 0, -3};
    RecordingGanttChart chart(log);
    host::GanttChartImgParams params;
    params.width = 300, params.height = 200;
    params.scrollOffsets = {1, 2, 3};
    GanttChartDrawing drawing;
    layOutGanttChart(&chart, &view, params, 123, drawing);
    drawGanttChart(&chart, &view, params, drawing);
    EXPECT_EQ(log, (ChartLog{"setScale 123 true", "setBounds 0 0 300 200", "scrollBy -5 0", "scrollBy 0 1",
                             "scrollBy 3 2", "scrollBy 1 0", "scrollBy 2 1", "scrollBy 3 2", "updateLayout",
                             "getChartAreas", "getElementAreas", "beginDraw", "drawPicture 300 200 5", "endDraw"}));
    // The positions equal the requested offsets whatever the view started from, which is the
    // purpose of going through zero.
    EXPECT_EQ(view.positions, (std::array<std::int32_t, 3>{1, 2, 3}));
    EXPECT_EQ(drawing.scroll[2].drawn, 102);
    EXPECT_EQ(drawing.scroll[2].position, 3);
    EXPECT_EQ(drawing.scroll[1].first, 11);
    EXPECT_EQ(drawing.drawnArea, (host::ChartRectangle{1, 2, 3, 4}));

    // The log is compared as a whole, so the events of the full drawing must go first. Format 7
    // takes the place of the 5 logged there.
    log.clear();
    params.pictureFormat = 7;
    drawGanttChartValue(&view, params);
    EXPECT_EQ(log, (ChartLog{"drawPicture 300 200 7"})) << "the value in the record's format, without the bracket";
}

// Unlike the Gantt chart, this view is not brought back to zero, so the offsets are relative
// moves. They are also crossed: the second offset, -1, moves part 0 and the first, 2, moves part
// 1.
TEST(ChartServer, TheDendrogramMovesItsViewFromWhereItStands) {
    ChartLog log;
    RecordingChartView view(log);
    view.positions = {4, 6, 0};
    RecordingDendrogram dendrogram(log);
    host::DendrogramImgParams params;
    params.width = 80, params.height = 60;
    params.scrollOffsets = {2, -1};
    host::DendrogramPictureInfo info;
    drawDendrogram(&dendrogram, &view, params, 100, info);
    EXPECT_EQ(log, (ChartLog{"setScale 100 true", "scrollBy -1 0", "scrollBy 2 1", "fillLayout 80 60",
                             "drawPicture 80 60 5"}));
    // Part 0 goes from 4 by -1 to 3, and part 1 from 6 by 2 to 8. Uncrossed offsets would give 6
    // and 5.
    EXPECT_EQ(info.part0.position, 3);
    EXPECT_EQ(info.part1.position, 8);
    EXPECT_EQ(info.firstValue, 100);
    EXPECT_EQ(info.secondValue, 101);
}

}  // namespace
