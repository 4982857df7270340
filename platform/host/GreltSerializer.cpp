// The stand-in Grelt serializer: a record is a document element whose
// children are its fields (RecordFields.h); a document is named by <name>
// and reached from the named object by one <index> per step. Answers are
// elements in the data namespace.
#include "DataObjectXml.h"
#include "GreltDocuments.h"
#include "RecordFields.h"
#include "core/Base64.h"
#include "coreqx/Counted.h"
#include "host/Charts.h"

namespace host {

namespace {

// The limits bound what one request can make the reader collect. Exactly 200 characters, 16 steps
// and 10,000 numbers still pass.
constexpr std::size_t kMaxNameLength = 200;
constexpr std::size_t kMaxPathLength = 16;
constexpr std::size_t kMaxListLength = 10'000;

WString dataNamespace() { return documentNamespace(kDataNamespacePath); }
WString numberText(std::int64_t number) { return WString::fromUtf8(std::to_string(number)); }

// Whether the read leaves the named object itself or walks the path to the document.
enum class Walk { ToDocument, NamedObject };

RecordField nameField(xml2::IXmlReader* reader, NString& name) {
    return {u"name", [reader, &name] {
                const WString text = readOwnText(reader).trimmed();
                // The length is taken after trimming and before the conversion to UTF-8, so it
                // counts UTF-16 units and not bytes.
                if (text.size() > kMaxNameLength) raiseNotReadable(reader, u"the name is too long");
                name = NString(text.toUtf8());
            }};
}

// Reads one number per element and appends it to the list. The field keeps references to the
// reader and the list and a view of the name, so these must outlive the read; the callers here
// pass literals as names. The closing true is what this code gives to fields that may come more
// than once.
template <class Number>
RecordField listField(std::u16string_view name, xml2::IXmlReader* reader, std::vector<Number>& list) {
    return {name,
            [name, reader, &list] {
                // Tested before the number is read: the 10,000th number is still taken and the
                // next one is refused.
                if (list.size() == kMaxListLength) raiseNotReadable(reader, u"the list is too long");
                // The number is read into a local first, so the list grows only after a successful
                // read.
                Number number = 0;
                wholeNumberField(name, reader, number, u"a number is expected").read();
                list.push_back(number);
            },
            true};
}

// Parses the area while the request is being read, so a bad one is reported as unreadable input.
// readRange instead keeps the text for the handler.
RecordField areaFields(xml2::IXmlReader* reader, GreltArea& area) {
    return {u"area", [reader, &area] {
                WString text = readOwnText(reader).trimmed();
                const auto parsed = parseGreltArea(text);
                // The line below relies on raiseNotReadable not returning, as it takes the value
                // out of parsed.
                if (!parsed) raiseNotReadable(reader, u"an area R<n>C<n>:R<n>C<n> is expected");
                area = *parsed;
            }};
}

// Reads the fields common to requests on a document (name, id and path) along with the request's
// own, then looks the document up. The parameter records are passed as the GreltDocumentRef, so
// the document found ends up in the same record as the other fields.
void readDocument(xml2::IXmlReader* reader, GreltDocumentRef& ref, IContextObjectResolver* resolver, Walk walk,
                  std::initializer_list<RecordField> more = {}) {
    std::vector<RecordField> fields{nameField(reader, ref.name), uuidField(u"id", reader, ref.id)};
    fields.push_back({u"index",
                      [reader, &ref] {
                          // Sixteen steps are accepted and a seventeenth is refused before its
                          // number is read.
                          if (ref.path.size() == kMaxPathLength) raiseNotReadable(reader, u"the path is too long");
                          std::uint32_t index = 0;
                          numberField(u"index", reader, index).read();
                          ref.path.push_back(index);
                      },
                      true});
    // The extra fields join the same list because one pass over the record has to handle them
    // together with the common ones.
    fields.insert(fields.end(), more.begin(), more.end());
    // The lookup waits until the record has been read, as it needs the finished name and the
    // complete path.
    readRecordFields(reader, fields);
    // Without a resolver or a name the read still succeeds and ref.document stays as it was; it is
    // the handler that finds the document missing.
    if (!resolver || ref.name.empty()) return;
    resolver->resolve(ref.document, ref.name);
    if (walk == Walk::NamedObject) return;
    // Each index picks a child of the object reached so far: the path 2, 0 means child 0 of child
    // 2 of the named object. An empty path leaves the named object itself.
    for (const std::uint32_t index : ref.path) {
        const auto node = core::query<IContextObject>(ref.document.get());
        // An object that has no children to offer turns the document into null; no error is raised
        // at this point.
        ref.document = node ? node->getChild(index) : nullptr;
    }
}

// Opens the answer's root element and leaves it open. The caller adds its content and must close
// it with writeEndElement. A null writer raises before anything is written.
void beginAnswer(xml2::IXmlWriter* writer, std::u16string_view name) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "writer != nullptr");
    writer->writeStartElement(WString(name), dataNamespace());
}

// Tries the text first, then the number, and gives an empty text for a value that has neither.
// This lets the count of a replacement and the text of the original sheet use the same helper.
WString textOf(const Value& value) {
    WString text;
    if (value.getText(text)) return text;
    core::Numeric number;
    if (value.getNumeric(number)) return WString::fromUtf8(number.toString());
    return {};
}

// The four numbers of a plain record, one "field" element each.
void writeFields(xml2::IXmlWriter* w, const GreltPlainRecord& record) {
    // The order carries the meaning, since the elements share one name. A drawing at R2C3:R4C5 is
    // written as 2, 3, 4, 5, and a picture key of 7 as 7, 0, 0, 0.
    for (const std::int32_t field : {record.first, record.second, record.third, record.fourth})
        writeTextElement(w, u"field", dataNamespace(), numberText(field));
}

// Translates between XML and the parameter and result records of the spreadsheet requests. It
// holds no data of its own: a read method fills the record it is given and a write method produces
// one root element, so calls do not depend on each other. Factory and context are part of the
// interface but play no role in the work done here.
class GreltSerializer final : public core::Counted<IGreltSerializer> {
public:
    // <picture>: the picture's bytes in base64.
    void readGetPictureKey(Factory*, Reader* r, Context*, GreltPictureParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {RecordField{u"picture", [r, &p] {
                         const std::optional<std::string> bytes =
                             core::decode_base64(readOwnText(r).trimmed().toUtf8());
                         // Text that does not decode and text that decodes to nothing are both
                         // refused, so a picture that was read has at least one byte.
                         if (!bytes || bytes->empty()) raiseNotReadable(r, u"the picture is no base64 text");
                         const ComPtr<core::IBinaryDataValue> data = core::create_binary_data_value(*bytes);
                         // The kind kObject with an object behind it is the form pictureData
                         // accepts in the handler.
                         p.picture = core::QelPicture(core::QelPicture::kObject,
                                                      core::create_qel_picture_direct(data.get()));
                     }}});
    }
    // The drawing element holds the picture's key in this request, and getPictureByKey looks it up
    // from that field.
    void readGetPictureByKey(Factory*, Reader* r, Context*, GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"drawing", r, p.drawing), areaFields(r, p.area)});
    }
    void readGetHeaderAndFooterSize(Factory*, Reader* r, Context*, GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"drawing", r, p.drawing), areaFields(r, p.area)});
    }
    // The value keeps its type here, whereas readFindText takes plain text.
    void readFindValue(Factory*, Reader* r, Context*, GreltFindValueParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {valueField(u"value", r, p.value)});
    }
    void readGetDrawingRect(Factory*, Reader* r, Context*, GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"drawing", r, p.drawing), areaFields(r, p.area)});
    }
    // Both fields matter in this request: the number selects the drawing and the area is its new
    // place.
    void readSetDrawingRect(Factory*, Reader* r, Context*, GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"drawing", r, p.drawing), areaFields(r, p.area)});
    }
    // The drawing element holds the number of the column here. Its sign is not checked during the
    // read; columnAutoWidth refuses a negative one.
    void readColumnAutoWidth(Factory*, Reader* r, Context*, GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"drawing", r, p.drawing), areaFields(r, p.area)});
    }
    void readGetDrawingObject(Factory*, Reader* r, Context*, GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"drawing", r, p.drawing), areaFields(r, p.area)});
    }
    void readGetDrawingPicture(Factory*, Reader* r, Context*, GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"drawing", r, p.drawing), areaFields(r, p.area)});
    }
    // The text is a fallback: pasteFromClipboard turns to it only when the document's own
    // clipboard is empty.
    void readPasteFromClipboard(Factory*, Reader* r, Context*, GreltPasteParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {textField(u"text", r, p.text), textField(u"format", r, p.format)});
    }
    // No picture is read in this form of the request. createDrawing accepts an empty picture and
    // then makes the drawing without one.
    void readCreateDrawing(Factory*, Reader* r, Context*, GreltDrawingParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"kind", r, p.kind), areaFields(r, p.area)});
    }
    // One <drawing> per item, each followed by its <area>.
    void readDrawingsMove(Factory*, Reader* r, Context*, GreltDrawingsMoveParams& p, std::uint32_t, Resolver* resolver) override {
        // The numbers are gathered apart from the items, as an item can be built only once its
        // area has come. The difference between the two sizes shows whether a drawing is still
        // waiting for its area.
        std::vector<std::int32_t> drawings;
        // One variable serves the areas in turn; push_back copies it into the item before the next
        // one overwrites it.
        GreltArea area;
        readDocument(r, p, resolver, Walk::ToDocument,
                     {listField(u"drawing", r, drawings),
                      {u"area", [&] {
                           areaFields(r, area).read();
                           // For drawing 4, area, drawing 7, area the sizes compared are 1 with 0
                           // + 1 and 2 with 1 + 1, so both pass. An area that comes first gives 0
                           // against 1, and two drawings in a row give 2 against 1, so both are
                           // refused.
                           if (drawings.size() != p.items.size() + 1) raiseNotReadable(r, u"an area follows its drawing");
                           p.items.push_back({drawings.back(), area});
                       }, true}});
        // Catches a last drawing without an area, which the check above never sees: two drawings
        // and one item, for instance.
        if (drawings.size() != p.items.size()) raiseNotReadable(r, u"every drawing is followed by its area");
    }
    void readDrawingsGroup(Factory*, Reader* r, Context*, GreltDrawingsGroupParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {listField(u"drawing", r, p.drawings)});
    }
    // Aligning, distributing and equal sizing share one form of request. The mode is passed on as
    // a bare number, and its range is not checked here.
    void readAlignDrawings(Factory*, Reader* r, Context*, GreltDrawingsArrangeParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"mode", r, p.mode), listField(u"drawing", r, p.drawings)});
    }
    void readDistributeDrawings(Factory*, Reader* r, Context*, GreltDrawingsArrangeParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"mode", r, p.mode), listField(u"drawing", r, p.drawings)});
    }
    void readSameSizeDrawings(Factory*, Reader* r, Context*, GreltDrawingsArrangeParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"mode", r, p.mode), listField(u"drawing", r, p.drawings)});
    }
    // There is no document reference in this request. The name alone is read, and getRowContents
    // finds the document through namedObject. Row numbers count from 1, and a request without rows
    // asks for the visible ones.
    void readGetRowContents(Factory*, Reader* r, Context*, GreltRowContentsParams& p) override {
        readRecord(r, {nameField(r, p.name), listField(u"row", r, p.rows), listField(u"column", r, p.columns)});
    }
    // As with the row contents, the handler looks the document up by this name.
    void readGetOriginalSheet(Factory*, Reader* r, Context*, GreltSheetParams& p) override {
        readRecord(r, {nameField(r, p.name)});
    }
    void readGetObjHeaderAndFooterSize(Factory*, Reader* r, Context*, GreltObjHeaderFooterParams& p) override {
        readRecord(r, {uuidField(u"id", r, p.id), valueField(u"value", r, p.value)});
    }
    // The state changed when the client's level is not the document's.
    void readGetVisualContents(Factory*, Reader* r, Context*, GreltVisualContentsParams& p, std::uint32_t,
                               Resolver* resolver, bool& changed) override {
        // Starts at -1 so that a level the client did not send can be told from level 0.
        std::int32_t level = -1;
        readDocument(r, p, resolver, Walk::ToDocument,
                     {signedField(u"top", r, p.top), signedField(u"bottom", r, p.bottom), signedField(u"level", r, level)});
        const auto model = core::query<IGreltDocumentModel>(p.document.get());
        // Without a document or a level nothing counts as changed. With the client at 2 and the
        // document open to 3 the state has changed; at 3 and 3 it has not. The sign is tested
        // before the cast, as -1 would become a huge unsigned number.
        changed = model && level >= 0 && static_cast<std::uint32_t>(level) != model->openLevel();
    }
    void readPrint(Factory*, Reader* r, Context*, GreltPrintParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"selector", r, p.selector)});
    }
    // The document comes as a value inside the request, so the resolver is not needed and the
    // record is read without a path.
    void readPrintObj(Factory*, Reader* r, Context*, GreltPrintObjParams& p, std::uint32_t, Resolver*) override {
        readRecord(r, {uuidField(u"id", r, p.id), valueField(u"value", r, p.value), signedField(u"selector", r, p.selector)});
    }
    void readErasePrintObj(Factory*, Reader* r, Context*, GreltErasePrintParams& p, std::uint32_t, Resolver*) override {
        readRecord(r, {uuidField(u"key", r, p.key)});
    }
    // The handler walks the path itself.
    void readWrite(Factory*, Reader* r, Context*, GreltWriteParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::NamedObject,
                     {textField(u"fileName", r, p.fileName), signedField(u"format", r, p.format),
                      booleanField(u"flag", r, p.flag)});
    }
    // Like readPrintObj, this takes the document as a value, next to the fields that readWrite
    // also reads.
    void readWriteObj(Factory*, Reader* r, Context*, GreltWriteObjParams& p, std::uint32_t, Resolver*) override {
        readRecord(r, {uuidField(u"id", r, p.id), textField(u"fileName", r, p.fileName),
                       signedField(u"format", r, p.format), booleanField(u"flag", r, p.flag),
                       valueField(u"value", r, p.value)});
    }
    // A negative level is accepted here; openToLevel treats it as 0.
    void readOpenToLevel(Factory*, Reader* r, Context*, GreltOpenToLevelParams& p, std::uint32_t,
                         Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {signedField(u"level", r, p.level), booleanField(u"rows", r, p.rows)});
    }
    // A key may appear twice and then yields two addresses. Whether a key fits the document's
    // number range is left to getImageURLs.
    void readGetImageUrls(Factory*, Reader* r, Context*, GreltImageUrlsParams& p, std::uint32_t,
                          Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::NamedObject, {listField(u"key", r, p.keys)});
    }
    void readUndoRedo(Factory*, Reader* r, Context*, GreltUndoParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {textField(u"text", r, p.text)});
    }
    void readFindText(Factory*, Reader* r, Context*, GreltFindTextParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument, {textField(u"text", r, p.text)});
    }
    // Both texts are read as they come. Whether one cell or the whole sheet is changed is not part
    // of this record; the handler gets it as a separate argument.
    void readReplace(Factory*, Reader* r, Context*, GreltReplaceParams& p, std::uint32_t, Resolver* resolver) override {
        readDocument(r, p, resolver, Walk::ToDocument,
                     {textField(u"find", r, p.find), textField(u"replacement", r, p.replacement)});
    }
    // Merging, clearing, rows and columns, cell edits and copying take the same request, a
    // document and an area, so the five methods hand over to readRange.
    void readMerge(Factory* f, Reader* r, Context* c, GreltRangeParams& p, std::uint32_t, Resolver* resolver) override {
        readRange(f, r, c, p, resolver);
    }
    void readClear(Factory* f, Reader* r, Context* c, GreltRangeParams& p, std::uint32_t, Resolver* resolver) override {
        readRange(f, r, c, p, resolver);
    }
    void readRowsColumns(Factory* f, Reader* r, Context* c, GreltRangeParams& p, std::uint32_t,
                         Resolver* resolver) override {
        readRange(f, r, c, p, resolver);
    }
    void readCellsEdit(Factory* f, Reader* r, Context* c, GreltRangeParams& p, std::uint32_t,
                       Resolver* resolver) override {
        readRange(f, r, c, p, resolver);
    }
    void readCopyToClipboard(Factory* f, Reader* r, Context* c, GreltRangeParams& p, std::uint32_t,
                             Resolver* resolver) override {
        readRange(f, r, c, p, resolver);
    }

    // <GetRowContents> with a <row number level> of <cell column>text</cell> per row, then
    // <merge top left size/> and <drawing id top left/>.
    void writeGetRowContents(Factory*, Writer* w, Context*, const GreltRowContents& result) override {
        beginAnswer(w, u"GetRowContents");
        for (std::size_t n = 0; n < result.rows.size(); ++n) {
            w->writeStartElement(u"row", dataNamespace());
            // Headers and rows are separate lists paired by index. Should there be fewer headers
            // than rows, the surplus rows are still written, only without number and level.
            if (n < result.headers.size()) {
                w->writeAttribute(u"number", numberText(result.headers[n].row));
                w->writeAttribute(u"level", numberText(result.headers[n].level));
            }
            // Empty cells are not sent, so the column attribute is what places a cell: a row
            // filled in columns 1 and 4 has two elements, not four.
            for (const GreltCell& cell : result.rows[n]) {
                w->writeStartElement(u"cell", dataNamespace());
                w->writeAttribute(u"column", numberText(cell.column));
                w->writeText(cell.text);
                w->writeEndElement();
            }
            w->writeEndElement();
        }
        writeItems(w, u"merge", result.merges);
        writeItems(w, u"drawing", result.drawings);
        w->writeEndElement();
    }
    // <VisualContents level> with a <row number level/> per shown row.
    void writeGetVisualContents(Factory*, Writer* w, Context*, IChartSerializer*,
                                const GreltVisualContents& result) override {
        beginAnswer(w, u"VisualContents");
        // The version of the result is the level the document is open to. A client that sends it
        // back as its level lets readGetVisualContents tell whether the state changed.
        w->writeAttribute(u"level", numberText(result.version));
        for (const GreltVisualItem& row : result.rows) {
            w->writeStartElement(u"row", dataNamespace());
            w->writeAttribute(u"number", numberText(row.first));
            w->writeAttribute(u"level", numberText(row.second));
            w->writeEndElement();
        }
        w->writeEndElement();
    }
    // <Written> with a <file> per address (of a written file, or a text value).
    void writeWrite(Factory*, Writer* w, Context*, const GreltWriteResult& result) override {
        beginAnswer(w, u"Written");
        for (const auto& item : result) {
            // The name is fetched only because the call returns both; the answer carries just the
            // address.
            WString name, address;
            // A written file is tried before a plain value, and an item that is neither is passed
            // over without an element.
            if (const auto file = core::query<IWrittenFile>(item.get()))
                file->getNameAndAddress(name, address);
            else if (const auto text = core::query<core::IValue>(item.get()))
                address = text->getTextValue();
            else
                continue;
            writeTextElement(w, u"file", dataNamespace(), address);
        }
        w->writeEndElement();
    }
    // copyToClipboard fills only the text; the html is written from whatever the result holds.
    void writeCopyToClipboard(Factory*, Writer* w, Context*, const GreltClipboard& result) override {
        beginAnswer(w, u"Clipboard");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        writeTextElement(w, u"html", dataNamespace(), result.html);
        w->writeEndElement();
    }
    void writeReplace(Factory*, Writer* w, Context*, const GreltReplaceResult& result) override {
        beginAnswer(w, u"Replaced");
        // The count is a number value, which textOf turns into its decimal text. A count of 0 is a
        // regular answer.
        writeTextElement(w, u"count", dataNamespace(), textOf(result.found));
        w->writeEndElement();
    }
    // The empty element only confirms the request, as the new level can be read with the visual
    // contents.
    void writeOpenToLevel(Factory*, Writer* w, Context*, const ComPtr<core::IUnknown>&) override {
        beginAnswer(w, u"OpenedToLevel");
        w->writeEndElement();
    }
    void writeGetOriginalSheet(Factory*, Writer* w, Context*, const Value& result) override {
        beginAnswer(w, u"OriginalSheet");
        w->writeText(textOf(result));
        w->writeEndElement();
    }
    // The key is the first of the four fields.
    void writeGetPictureKey(Factory*, Writer* w, Context*, const GreltPlainRecord& result) override {
        beginAnswer(w, u"GetPictureKey");
        writeFields(w, result);
        w->writeEndElement();
    }
    // Sends the picture as the base64 text the handler prepared, the same encoding
    // readGetPictureKey takes in. The picture object in the result is not written.
    void writeGetPictureByKey(Factory*, Writer* w, Context*, const GreltPictureResult& result) override {
        beginAnswer(w, u"GetPictureByKey");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeHeaderAndFooterSize(Factory*, Writer* w, Context*, const GreltPlainRecord& result) override {
        beginAnswer(w, u"HeaderAndFooterSize");
        writeFields(w, result);
        w->writeEndElement();
    }
    // The four fields are top, left, bottom and right, in that order.
    void writeGetDrawingRect(Factory*, Writer* w, Context*, const GreltPlainRecord& result) override {
        beginAnswer(w, u"GetDrawingRect");
        writeFields(w, result);
        w->writeEndElement();
    }
    // The text holds the handler's message when there was nothing to paste; the handler leaves it
    // alone after a paste.
    void writePasteFromClipboard(Factory*, Writer* w, Context*, const GreltPasteResult& result) override {
        beginAnswer(w, u"PasteFromClipboard");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    // A text here means there was no step to take. After a successful undo or redo the handler
    // adds none.
    void writeUndoRedo(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"UndoRedo");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeMerge(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"Merge");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeClear(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"Clear");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeRowsColumns(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"RowsColumns");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeCellsEdit(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"CellsEdit");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    // The text is the number of the new drawing in decimal digits, which later requests can send
    // in their drawing element.
    void writeCreateDrawing(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"CreateDrawing");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeDrawingsMove(Factory*, Writer* w, Context*, const GreltDrawingsResult& result) override {
        beginAnswer(w, u"DrawingsMove");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeDrawingsGroup(Factory*, Writer* w, Context*, const GreltDrawingsResult& result) override {
        beginAnswer(w, u"DrawingsGroup");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeAlignDrawings(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"AlignDrawings");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeDistributeDrawings(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"DistributeDrawings");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }
    void writeSameSizeDrawings(Factory*, Writer* w, Context*, const GreltEditResult& result) override {
        beginAnswer(w, u"SameSizeDrawings");
        writeTextElement(w, u"text", dataNamespace(), result.text);
        w->writeEndElement();
    }

private:
    // Keeps the area as trimmed text in p.value without checking it. The handlers parse it with
    // areaOf, so a malformed area passes the read and raises there.
    void readRange(Factory*, Reader* r, Context*, GreltRangeParams& p, Resolver* resolver) {
        WString area;
        readDocument(r, p, resolver, Walk::ToDocument, {textField(u"area", r, area)});
        p.value = Value(ComPtr<core::IUnknown>(core::create_text_value(area.trimmed()).get()));
    }
    // The attributes have neutral names because two kinds of items share the form. For a merge
    // they hold the top row, the left column and the packed size; for a drawing its number, top
    // row and left column.
    static void writeItems(Writer* w, std::u16string_view name, const std::vector<GreltPlainItem>& items) {
        for (const GreltPlainItem& item : items) {
            w->writeStartElement(WString(name), dataNamespace());
            w->writeAttribute(u"first", numberText(item.first));
            w->writeAttribute(u"second", numberText(item.second));
            w->writeAttribute(u"third", numberText(item.third));
            w->writeEndElement();
        }
    }
};

}  // namespace

// Each call makes a new object, handed out as the interface and kept alive by its reference count.
ComPtr<IGreltSerializer> createGreltSerializer() { return core::makeObject<GreltSerializer, IGreltSerializer>(); }

}  // namespace host
