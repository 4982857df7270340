// The chart serializer of the stand-in application runtime. A parameter
// record is a document element whose children are its fields: <owner> (the
// owner's name among the session's objects, resolved by the resolver the
// reader is given), <ownerId> (a UUID), one <index> per step of the element
// path, <width>, <height> (signed 32 bits), <scale> (unsigned 32 bits),
// <keepScale> (true, false, 1 or 0); a graphical scheme's record also
// <withSecondPicture> and <withHitAreas>. The demo platform has no Gantt
// charts and no dendrograms: their records are refused as not available.
// Answers are documents of the data namespace.
#include "ChartServices.h"
#include "DataObjectXml.h"
#include "PictureImages.h"
#include "PlatformServices.h"
#include "RecordFields.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Reads the parameter records of chart picture requests and writes the answers to them as XML. The
// records that are supported go through readChartRecord, which fills the parameters from a table
// of fields and then has the resolver find the owner object; the graphical scheme's record only
// adds two fields to that table. Answers with a root element of their own and an address go
// through writeAnswer, with small helpers for points, rectangles, areas and scroll states inside
// it. The serializer keeps no state between calls: everything passes through the reader, the
// writer and the records it is given.
constexpr std::size_t kMaxOwnerNameLength = 200;
// The limit is tested before a step is added, so a path of 64 steps is accepted and the 65th
// <index> is refused.
constexpr std::size_t kMaxElementPathLength = 64;

WString dataNamespace() { return documentNamespace(kDataNamespacePath); }

// Takes 64 bits because the extent of a Gantt chart is a pair of 64-bit numbers; signed and
// unsigned 32-bit numbers fit in as well without changing their value.
WString numberText(std::int64_t number) { return WString::fromUtf8(std::to_string(number)); }

// The common fields; `more` are the fields of the command's record.
void readChartRecord(xml2::IXmlReader* reader, ChartParams& params, IContextObjectResolver* resolver,
                     std::initializer_list<RecordField> more = {}) {
    // The field readers below capture these locals by reference, so the table must not be used
    // after this function returns.
    WString owner;
    std::uint32_t index = 0;
    std::vector<RecordField> fields{
        {u"owner",
         [&] {
             // The name is trimmed before it is measured, so blanks around it do not count towards
             // the limit: a length of 200 passes, 201 is refused.
             owner = readOwnText(reader).trimmed();
             if (owner.size() > kMaxOwnerNameLength) raiseNotReadable(reader, u"the owner's name is too long");
         }},
        uuidField(u"ownerId", reader, params.ownerId),
        {u"index",
         [&] {
             if (params.elementPath.size() == kMaxElementPathLength)
                 raiseNotReadable(reader, u"the element path is too long");
             // The field made here is read at once, so a step is parsed by the same code as the
             // other unsigned numbers. The variable is reused for each step, and its value is
             // copied into the path right after.
             numberField(u"index", reader, index).read();
             params.elementPath.push_back(index);
         },
         true},
        signedField(u"width", reader, params.width),
        signedField(u"height", reader, params.height),
        numberField(u"scale", reader, params.scale),
        booleanField(u"keepScale", reader, params.keepScale),
    };
    // The command's own fields join the common ones before anything is read, because the children
    // of the record are read in one call with one table.
    fields.insert(fields.end(), more.begin(), more.end());
    readRecordFields(reader, fields);
    params.ownerName = NString(owner.toUtf8());
    // Without a resolver, or with an empty name, params.owner stays as the caller passed it. The
    // name itself is stored in either case, so the caller can still tell which owner was asked
    // for.
    if (resolver && !owner.empty()) resolver->resolve(params.owner, params.ownerName);
}

[[noreturn]] void raiseNotAvailable(const char* key, const char16_t* text) { throw core::Exception(platformText(key, text)); }

// Called before the first write of an answer. The helpers for points, rectangles, areas and scroll
// states use the writer unchecked and rely on this having been done.
void requireWriter(xml2::IXmlWriter* writer) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "writer != nullptr");
}

// Opens no element around the points: they become children of whatever element the caller has
// open. An empty list writes nothing.
void writePoints(xml2::IXmlWriter* writer, const std::vector<ChartPoint>& points) {
    for (const ChartPoint& point : points) {
        writer->writeStartElement(u"point", dataNamespace());
        writeAttributes(writer, {{u"x", numberText(point.x)}, {u"y", numberText(point.y)}});
        writer->writeEndElement();
    }
}

void writeRectangle(xml2::IXmlWriter* writer, std::u16string_view name, const ChartRectangle& rectangle) {
    writer->writeStartElement(WString(name), dataNamespace());
    writeAttributes(writer, {{u"left", numberText(rectangle.left)},
                             {u"top", numberText(rectangle.top)},
                             {u"right", numberText(rectangle.right)},
                             {u"bottom", numberText(rectangle.bottom)}});
    writer->writeEndElement();
}

// A null entry still gets its element, left empty, so the n-th element goes on matching the n-th
// entry of the list.
void writeElementAreas(xml2::IXmlWriter* writer, std::u16string_view name, const ElementAreaList& areas) {
    for (const auto& area : areas) {
        writer->writeStartElement(WString(name), dataNamespace());
        if (area) writePoints(writer, area->entries);
        writer->writeEndElement();
    }
}

template <class State>
void writeScrollState(xml2::IXmlWriter* writer, std::int32_t part, const State& state) {
    writer->writeStartElement(u"scroll", dataNamespace());
    writer->writeAttribute(u"part", numberText(part));
    // The states come in types with and without a drawn member. The test is made at compile time,
    // so a type without it compiles too and its element simply lacks the attribute.
    if constexpr (requires { state.drawn; }) writer->writeAttribute(u"drawn", numberText(state.drawn));
    writeAttributes(writer, {{u"first", numberText(state.first)},
                             {u"second", numberText(state.second)},
                             {u"position", numberText(state.position)}});
    writer->writeEndElement();
}

// <name xmlns=data><address>...</address> what `body` writes </name>.
template <class Body>
void writeAnswer(xml2::IXmlWriter* writer, std::u16string_view name, const WString& address, Body&& body) {
    // Checked before the body runs, since the body writes to the same writer without a check of
    // its own.
    requireWriter(writer);
    writer->writeStartElement(WString(name), dataNamespace());
    writeTextElement(writer, u"address", dataNamespace(), address);
    // The body runs while the answer's element is still open, so what it writes follows the
    // address as further children. It must close every element it opens, or the end written below
    // would close the wrong one.
    body();
    writer->writeEndElement();
}

// The factory and context parameters stay unnamed throughout because nothing here needs them; they
// are there to match the interface.
class ChartSerializer final : public core::Counted<IChartSerializer> {
public:
    void writePictureCollectionItem(Factory*, Writer* writer, Context*, const core::QelPicture& picture) override {
        writePictureCollectionItemAnswer(writer, picture);
    }
    void writePictureCollectionInfo(Factory*, Writer* writer, Context*, IPictureCollection* collection,
                                    IFormsSerializer*) override {
        writePictureCollectionInfoAnswer(writer, collection);
    }
    // <address> and <picture> (what the render service tells of the picture).
    void writeChartImgAnswer(Factory*, Writer* writer, Context*, const WString& text,
                             const ComPtr<core::IUnknown>& result) override {
        // Unlike the answers made by writeAnswer, these two elements get no common parent here, so
        // the caller has to have an element open around them.
        requireWriter(writer);
        writeTextElement(writer, u"address", dataNamespace(), text);
        // ChartRenderService gives the picture key as a text value, and that text is what is
        // written here. A result that is not a value leaves <picture> present but empty.
        const auto value = core::query<core::IValue>(result.get());
        writeTextElement(writer, u"picture", dataNamespace(), value ? value->getTextValue() : WString());
    }
    void readChartImgParams(Factory*, Reader* reader, Context*, ChartParams& params, std::uint32_t,
                            IContextObjectResolver* resolver) override {
        readChartRecord(reader, params, resolver);
    }
    // <pictureSize width height/>, an <area id> of <polyline>s of <point x y/>
    // per hit area, <order> (the ids by position, separated by spaces).
    void writeFlowchartImgAnswer(Factory*, Writer* writer, Context*, const WString& address,
                                 const FlowchartPictureInfo& info) override {
        writeAnswer(writer, u"FlowchartImgAnswer", address, [&] {
            writer->writeStartElement(u"pictureSize", dataNamespace());
            writeAttributes(writer, {{u"width", numberText(info.pictureSize.width)},
                                     {u"height", numberText(info.pictureSize.height)}});
            writer->writeEndElement();
            for (const auto& area : info.areas) {
                // A null area is left out altogether, unlike in writeElementAreas: these areas
                // carry an id, so no place has to be held for a missing one.
                if (!area) continue;
                writer->writeStartElement(u"area", dataNamespace());
                writer->writeAttribute(u"id", numberText(area->itemId));
                for (const ChartPolyline& polyline : area->polylines) {
                    writer->writeStartElement(u"polyline", dataNamespace());
                    writePoints(writer, polyline.points);
                    writer->writeEndElement();
                }
                writer->writeEndElement();
            }
            WString order;
            // The separator depends on the text so far, so none is written in front of the first
            // id: 7, 3 and 12 give "7 3 12". Without ids the <order> element is still written,
            // empty.
            for (const std::uint32_t id : info.order) order += (order.empty() ? u"" : u" ") + numberText(id);
            writeTextElement(writer, u"order", dataNamespace(), order);
        });
    }
    void readFlowchartImgParams(Factory*, Reader* reader, Context*, FlowchartImgParams& params, std::uint32_t,
                                IContextObjectResolver* resolver) override {
        // The record is also a ChartParams, so the common fields and the two flags are filled into
        // the same object in one reading.
        readChartRecord(reader, params, resolver,
                        {booleanField(u"withSecondPicture", reader, params.withSecondPicture),
                         booleanField(u"withHitAreas", reader, params.withHitAreas)});
    }
    void writeGanttChartImgAnswer(Factory*, Writer* writer, Context*, const WString& address,
                                  const ElementAreaList& viewAreas, const ElementAreaList& elementAreas,
                                  const GanttAreaList& chartAreas, const GanttScrollState& part1,
                                  const GanttScrollState& part0, const GanttScrollState& part2,
                                  const std::pair<std::int64_t, std::int64_t>& extent,
                                  const ChartRectangle& drawnArea) override {
        writeAnswer(writer, u"GanttChartImgAnswer", address, [&] {
            writeElementAreas(writer, u"viewArea", viewAreas);
            writeElementAreas(writer, u"elementArea", elementAreas);
            for (const auto& area : chartAreas) {
                writer->writeStartElement(u"chartArea", dataNamespace());
                // The points of the first list come directly before those of the second, in the
                // same element. A null area leaves an empty <chartArea> that holds its place.
                if (area) writePoints(writer, area->first), writePoints(writer, area->second);
                writer->writeEndElement();
            }
            // The states are written in the order of the method's parameters, 1, 0, 2, so a reader
            // has to go by the part attribute and not by the position of the element.
            writeScrollState(writer, 1, part1);
            writeScrollState(writer, 0, part0);
            writeScrollState(writer, 2, part2);
            writer->writeStartElement(u"extent", dataNamespace());
            writeAttributes(writer, {{u"first", numberText(extent.first)}, {u"second", numberText(extent.second)}});
            writer->writeEndElement();
            writeRectangle(writer, u"drawnArea", drawnArea);
        });
    }
    void readGanttChartImgParams(Factory*, Reader*, Context*, GanttChartImgParams&, std::uint32_t,
                                 IContextObjectResolver*) override {
        // Raised before the reader or the parameters are touched, so both are as the caller left
        // them.
        raiseNotAvailable("IDS_GANTT_CHART_NOT_AVAILABLE", u"Gantt charts are not available on this server");
    }
    void writeDendrogramImgAnswer(Factory*, Writer* writer, Context*, const WString& address,
                                  const DendrogramPictureInfo& info) override {
        writeAnswer(writer, u"DendrogramImgAnswer", address, [&] {
            writeElementAreas(writer, u"elementArea", info.areas);
            // Each of the two values is followed by its own rectangle: <first> by <firstArea>,
            // then <second> by <secondArea>.
            writer->writeStartElement(u"first", dataNamespace());
            writer->writeAttribute(u"value", numberText(info.firstValue));
            writer->writeEndElement();
            writeRectangle(writer, u"firstArea", info.firstRectangle);
            writer->writeStartElement(u"second", dataNamespace());
            writer->writeAttribute(u"value", numberText(info.secondValue));
            writer->writeEndElement();
            writeRectangle(writer, u"secondArea", info.secondRectangle);
            writeScrollState(writer, 0, info.part0);
            writeScrollState(writer, 1, info.part1);
        });
    }
    void readDendrogramImgParams(Factory*, Reader*, Context*, DendrogramImgParams&, std::uint32_t,
                                 IContextObjectResolver*) override {
        raiseNotAvailable("IDS_DENDROGRAM_NOT_AVAILABLE", u"Dendrograms are not available on this server");
    }
    // An <area name> of <outline>s of <point x y/> per area.
    void writeGeoSchemeImgAnswer(Factory*, Writer* writer, Context*, const WString& address,
                                 const GeoAreaList& areas) override {
        writeAnswer(writer, u"GeoSchemeImgAnswer", address, [&] {
            for (const auto& area : areas) {
                // Areas are told apart by their name attribute, so a null one can be dropped
                // without shifting the meaning of the others.
                if (!area) continue;
                writer->writeStartElement(u"area", dataNamespace());
                writer->writeAttribute(u"name", area->name);
                for (const std::vector<ChartPoint>& outline : area->outlines) {
                    writer->writeStartElement(u"outline", dataNamespace());
                    writePoints(writer, outline);
                    writer->writeEndElement();
                }
                writer->writeEndElement();
            }
        });
    }
    void readGeoSchemeImgParams(Factory*, Reader* reader, Context*, ChartParams& params, std::uint32_t,
                                IContextObjectResolver* resolver) override {
        readChartRecord(reader, params, resolver);
    }
    // <ImageUrls> with a <url> per address.
    void writeImageUrls(Factory*, Writer* writer, Context*, const std::vector<WString>& urls) override {
        requireWriter(writer);
        writer->writeStartElement(u"ImageUrls", dataNamespace());
        // An empty list still gives an <ImageUrls> element, only without children.
        for (const WString& url : urls) writeTextElement(writer, u"url", dataNamespace(), url);
        writer->writeEndElement();
    }
};

}  // namespace

ComPtr<IChartSerializer> createChartSerializer() { return core::makeObject<ChartSerializer, IChartSerializer>(); }

}  // namespace host
