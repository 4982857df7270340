// The chart-like elements of forms and what draws them: charts and their
// render service, graphical schemes, Gantt charts, dendrograms and
// geographical schemes with their drawing views, and the chart serializer
// (ICallSerializers::getChartSerializer) that reads the parameter records
// of the chart resource and writes its answers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Strings.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/Desktop.h"
#include "host/NamedObjects.h"
#include "host/Pictures.h"

namespace host {


struct ChartPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ChartPoint&) const = default;
};

struct ChartRectangle {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ChartRectangle&) const = default;
};

struct ChartSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct ChartPolyline {
    std::vector<ChartPoint> points;
    std::int64_t extra = 0;  // filled by the item
};

// The clickable outline of one graphical-scheme item.
struct HitAreaRec {
    std::vector<ChartPolyline> polylines;
    std::uint32_t itemId = 0;
};

// What a graphical scheme's answer carries beside its picture addresses:
// the hit areas, the item ids by position (entry p - 1 for position p) and
// the picture's size.
struct FlowchartPictureInfo {
    std::vector<std::shared_ptr<HitAreaRec>> areas;
    std::vector<std::uint32_t> order;
    ChartSize pictureSize;
};

// Areas of a drawn view, filled by the element that drew it.
struct ElementAreaRec {
    std::vector<ChartPoint> entries;
};
struct GanttAreaRec {
    std::vector<ChartPoint> first;
    std::vector<ChartPoint> second;
};
using ElementAreaList = std::vector<std::shared_ptr<ElementAreaRec>>;
using GanttAreaList = std::vector<std::shared_ptr<GanttAreaRec>>;

// One scroll part of a drawn Gantt chart: the value the drawing gave for
// the part, then the first, third and second outputs of getScrollState.
struct GanttScrollState {
    std::int32_t drawn = 0;
    std::int32_t first = 0;
    std::int32_t position = 0;
    std::int32_t second = 0;
};

// The three outputs of IChartView::getScrollState, in output order.
struct ChartScrollState {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t position = 0;
};

struct DendrogramPictureInfo {
    ElementAreaList areas;
    std::int32_t firstValue = 0;
    ChartRectangle firstRectangle;
    std::int32_t secondValue = 0;
    ChartRectangle secondRectangle;
    ChartScrollState part0;
    ChartScrollState part1;
};

// One area of a geographical scheme's picture.
struct GeoAreaRec {
    WString name;
    Value value;
    std::vector<std::vector<ChartPoint>> outlines;
};
using GeoAreaList = std::vector<std::shared_ptr<GeoAreaRec>>;

// The parameter record of every chart command; the serializer fills it.
struct ChartParams {
    NString ownerName;               // the owner's name as the request gives it
    Guid ownerId;                    // owner of the pictures in temporary storage
    ComPtr<core::IUnknown> owner;    // the context object the name resolved to
    std::vector<std::uint32_t> elementPath;  // from the owner down to the element
    WString text1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t scale = 0;  // percent; 0 means 100
    bool keepScale = false;
    WString text2;
};

struct FlowchartImgParams : ChartParams {
    bool withSecondPicture = false;
    bool withHitAreas = false;
};

struct GanttChartImgParams : ChartParams {
    std::array<std::int32_t, 3> scrollOffsets{};  // scroll parts 0, 1, 2
    std::int32_t pictureFormat = kPictureFormatPng;
};

struct DendrogramImgParams : ChartParams {
    // The first is applied to scroll part 1, the second to scroll part 0.
    std::array<std::int32_t, 2> scrollOffsets{};
};

// An element that takes the configuration's style.
struct IChartStyleTarget : core::IUnknown {
    static constexpr Guid iid = core::guid("5D8E2A41-7C36-4F19-B0E4-9A1C63F75D28");
    virtual void applyStyle(core::IUnknown* style, const Guid& styleIid) = 0;
};

// The interface id under which a configuration's style is handed to an element.
inline constexpr Guid kChartStyleIid = core::guid("C27B5E14-3A9D-4F60-8E21-D4B7096A3F5C");

// A chart: one series of values with its title.
struct IChart : core::IUnknown {
    static constexpr Guid iid = core::guid("8A4F1D63-25B7-4E9C-A3D0-6E1B47C92F85");
    virtual WString getTitle() = 0;
    virtual std::vector<double> getSeries() = 0;
};

// Draws charts and keeps their pictures (a process service).
struct IChartRenderService : core::IUnknown {
    static constexpr Guid iid = core::guid("E13C7A52-94D8-4B06-BF2A-58D1E6073C49");
    // Draws the chart at the size and scale factor (1.0 is 100 %) and keeps
    // the picture under the key; `text` (empty on entry) receives the
    // picture's address, `result` what the answer tells of the picture.
    virtual void renderChart(ComPtr<core::IUnknown>& result, IChart* chart, std::int32_t width, std::int32_t height,
                             double scale, WString& text, bool flag1, bool flag2, const WString& pictureKey,
                             bool rightToLeft) = 0;
};

struct IGraphicalSchemeItem : core::IUnknown {
    static constexpr Guid iid = core::guid("2F6B9C14-D873-4A25-91E0-7C3A58B4D016");
    virtual void getHitArea(std::vector<ChartPolyline>& polylines) = 0;
    virtual std::uint32_t getId() = 0;
    virtual std::uint32_t getPosition() = 0;  // 1-based
};

struct IGraphicalSchemeItems : core::IUnknown {
    static constexpr Guid iid = core::guid("91C4E7A3-5B20-4D68-A7F1-0E3D92B6C584");
    virtual std::uint32_t count() = 0;
    virtual void item(ComPtr<IGraphicalSchemeItem>& item, std::uint32_t index) = 0;
};

struct IGraphicalScheme : core::IUnknown {
    static constexpr Guid iid = core::guid("4B7D2E90-16A3-4C5F-8D29-F3A60E1B7C42");
    virtual void getItems(ComPtr<IGraphicalSchemeItems>& items) = 0;
    // Takes the scheme a reader read (an IGraphicalSchemeReader of
    // host/Documents.h); a reader that read nothing raises core::IllegalStateException.
    virtual void takeContent(core::IUnknown* reader) {
        (void)reader;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the scheme takes content");
    }
    // Writes the scheme as a file of its own format from the stream's position.
    virtual void write(core::IRandomAccessStream* stream) {
        (void)stream;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the scheme writes files");
    }
};

// Answered by a graphical scheme: its pictures at a size and scale (percent).
struct IGraphicalSchemePictureMaker : core::IUnknown {
    static constexpr Guid iid = core::guid("D6A05F38-7E14-4B92-A3C7-25E9B1804F6D");
    virtual void makePicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height,
                             std::int32_t format, bool withSecondPicture, std::int32_t scale) = 0;
    virtual void makeSecondPicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height,
                                   std::int32_t format, std::int32_t scale) = 0;
    // The size of the scheme's drawing at 100 %.
    virtual ChartSize getPictureSize() = 0;
};

// The drawing view of a Gantt chart or a dendrogram.
struct IChartView : core::IUnknown {
    static constexpr Guid iid = core::guid("7E93B1C6-4A08-4F2D-95B3-C1D8E064A7F9");
    virtual void setScale(std::int32_t scale, bool flag) = 0;
    virtual void setBounds(const ChartRectangle& bounds) = 0;
    virtual void getScrollState(std::int32_t part, std::int32_t& first, std::int32_t& second,
                                std::int32_t& position) = 0;
    virtual void scrollBy(std::int32_t delta, std::int32_t part) = 0;
    virtual void updateLayout() = 0;
    virtual void getElementAreas(ElementAreaList& areas) = 0;
    virtual void drawPicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height,
                             std::int32_t format, bool flag, std::int32_t& value0, ChartRectangle& rectangle0,
                             std::int32_t& value1, ChartRectangle& rectangle1, std::int32_t& value2,
                             ChartRectangle& rectangle2) = 0;
};

struct IChartViewHost : core::IUnknown {
    static constexpr Guid iid = core::guid("0A5C8D27-E361-4B9F-8C04-7F2B6D91E3A5");
    virtual ComPtr<IChartView> getView() = 0;
};

struct IGanttChart : core::IUnknown {
    static constexpr Guid iid = core::guid("B38E6F05-2D9A-47C1-A6E8-9D0C54F2B173");
    virtual void getChartAreas(GanttAreaList& chartAreas, ElementAreaList& elementAreas,
                               std::pair<std::int64_t, std::int64_t>& extent) = 0;
    virtual void beginDraw() = 0;
    virtual void endDraw() = 0;
};

struct IDendrogram : core::IUnknown {
    static constexpr Guid iid = core::guid("C94A2B71-0F6E-4D38-B5A9-E27D13C806F4");
    virtual void refresh() = 0;
    virtual void fillLayout(IChartView* view, DendrogramPictureInfo& info, const ChartRectangle& bounds) = 0;
};

struct IGeoScheme : core::IUnknown {
    static constexpr Guid iid = core::guid("6F1D8A39-C4B2-4E07-9A63-B05E2D7C18F4");
    virtual void setScale(std::int32_t scale) = 0;
    virtual void makePicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height,
                             std::int32_t format, bool flag, core::IUnknown* further) = 0;
    virtual void getHitAreas(GeoAreaList& areas, const ChartRectangle& bounds) = 0;
    // Replaces the scheme by the one of a file of its own format; a file of
    // another kind raises core::FileException.
    virtual void read(core::IRandomAccessStream* file) {
        (void)file;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the scheme reads files");
    }
};

// The records of the chart resource. Each reader takes a zero flag and the
// resolver of the owner's name; writers write the whole answer, except
// writeChartImgAnswer, which writes into the answer document opened for it.
struct IChartSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("3E7A9C52-B16D-4F80-A2E5-8D40C97B1F63");
    using Factory = IDataObjectFactory;
    using Reader = xml2::IXmlReader;
    using Writer = xml2::IXmlWriter;
    using Context = kebo::IKeboSerializationContext;

    // The picture collection's answers: one picture's description, and the
    // list of the collection's pictures.
    virtual void writePictureCollectionItem(Factory* factory, Writer* writer, Context* context,
                                            const core::QelPicture& picture) = 0;
    virtual void writePictureCollectionInfo(Factory* factory, Writer* writer, Context* context,
                                            IPictureCollection* collection, IFormsSerializer* formsSerializer) = 0;
    virtual void writeChartImgAnswer(Factory* factory, Writer* writer, Context* context, const WString& text,
                                     const ComPtr<core::IUnknown>& result) = 0;
    virtual void readChartImgParams(Factory* factory, Reader* reader, Context* context, ChartParams& params,
                                    std::uint32_t flags, IContextObjectResolver* resolver) = 0;
    virtual void writeFlowchartImgAnswer(Factory* factory, Writer* writer, Context* context, const WString& address,
                                         const FlowchartPictureInfo& info) = 0;
    virtual void readFlowchartImgParams(Factory* factory, Reader* reader, Context* context, FlowchartImgParams& params,
                                        std::uint32_t flags, IContextObjectResolver* resolver) = 0;
    virtual void writeGanttChartImgAnswer(Factory* factory, Writer* writer, Context* context, const WString& address,
                                          const ElementAreaList& viewAreas, const ElementAreaList& elementAreas,
                                          const GanttAreaList& chartAreas, const GanttScrollState& part1,
                                          const GanttScrollState& part0, const GanttScrollState& part2,
                                          const std::pair<std::int64_t, std::int64_t>& extent,
                                          const ChartRectangle& drawnArea) = 0;
    virtual void readGanttChartImgParams(Factory* factory, Reader* reader, Context* context,
                                         GanttChartImgParams& params, std::uint32_t flags,
                                         IContextObjectResolver* resolver) = 0;
    virtual void writeDendrogramImgAnswer(Factory* factory, Writer* writer, Context* context, const WString& address,
                                          const DendrogramPictureInfo& info) = 0;
    virtual void readDendrogramImgParams(Factory* factory, Reader* reader, Context* context,
                                         DendrogramImgParams& params, std::uint32_t flags,
                                         IContextObjectResolver* resolver) = 0;
    virtual void writeGeoSchemeImgAnswer(Factory* factory, Writer* writer, Context* context, const WString& address,
                                         const GeoAreaList& areas) = 0;
    virtual void readGeoSchemeImgParams(Factory* factory, Reader* reader, Context* context, ChartParams& params,
                                        std::uint32_t flags, IContextObjectResolver* resolver) = 0;
    // The addresses of pictures as one answer, in order.
    virtual void writeImageUrls(Factory* factory, Writer* writer, Context* context,
                                const std::vector<WString>& urls) = 0;
};

}  // namespace host
