/*
 * Carries out the requests made of spreadsheet documents, from reading rows to editing cells and
 * drawings, printing and writing files. A handler first turns the object or name in its request
 * into an IGreltDocumentModel and raises when there is none. Reads look at the model's sheet,
 * while changes to cells and drawings run in a callback given to edit and bring their results out
 * through captured variables. Pages, files and pictures for the client go to the temporary
 * storage, and the answer carries their addresses. The sheet keys its cells from 0, but areas and
 * the row and column numbers in requests and answers count from 1.
 */
#include <limits>

#include "GreltDocuments.h"
#include "PlatformServices.h"
#include "core/Base64.h"
#include "core/Exception.h"
#include "host/Application.h"

namespace host {

namespace {

// The children of a form a name's spreadsheet is looked for among.
constexpr std::uint32_t kMaxFormChildren = 64;

[[noreturn]] void noDocument() { throw core::Exception(WString(u"The request names no spreadsheet document")); }

// The result is never null, so the handlers use it without a check of their own.
ComPtr<IGreltDocumentModel> modelOf(core::IUnknown* document) {
    auto model = core::query<IGreltDocumentModel>(document);
    if (!model) noDocument();
    return model;
}

// A value that holds no text and a text that does not parse end in the same exception. The
// handlers call this before they start an edit, so a bad area leaves the sheet as it was.
GreltArea areaOf(const Value& value) {
    WString text;
    const std::optional<GreltArea> area = value.getText(text) ? parseGreltArea(text) : std::nullopt;
    if (!area) throw core::Exception(WString(u"The area of the request is no spreadsheet area"));
    return *area;
}

std::string htmlOf(IGreltDocumentModel& document) {
    return writeSheetFile(snapshotOf(document.sheet()), SheetFileFormat::Html);
}

// Takes a row counted from 0. rowLevels may be shorter than the sheet, and a row past its end
// counts as level 0.
std::int32_t levelOf(const GreltSheet& sheet, std::uint32_t row) {
    return static_cast<std::int32_t>(row < sheet.rowLevels.size() ? sheet.rowLevels[row] : 0);
}

// "R<top>C<left>:R<bottom>C<right>", or "R<row>C<column>" for one cell, as a text value.
Value areaValue(const GreltArea& area) {
    const auto cell = [](std::int32_t row, std::int32_t column) {
        return u"R" + WString::fromAscii(std::to_string(row)) + u"C" + WString::fromAscii(std::to_string(column));
    };
    WString text = cell(area.top, area.left);
    // The second corner is added only when it differs from the first: {2, 3, 2, 3} gives R2C3, and
    // {1, 1, 2, 3} gives R1C1:R2C3.
    if (area.bottom != area.top || area.right != area.left) text += u":" + cell(area.bottom, area.right);
    return Value(ComPtr<core::IUnknown>(core::create_text_value(text).get()));
}

// Turns the position of a cell, counted from 0, into an area text counted from 1: row 0, column 2
// becomes R1C3. A search without a hit gives an empty Value, not an exception.
Value foundValue(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& found) {
    if (!found) return {};
    const auto row = static_cast<std::int32_t>(found->first + 1), column = static_cast<std::int32_t>(found->second + 1);
    return areaValue({row, column, row, column});
}

// The name given, with the format's extension when its last part has none;
// a document written without a name is named after its kind.
WString writtenFileName(const WString& given, SheetFileFormat format) {
    const WString name = given.empty() ? WString(u"Spreadsheet") : given;
    const std::size_t folder = name.find_last_of(u"/\\");
    const std::size_t base = folder == WString::npos ? 0 : folder + 1;
    const std::size_t dot = name.find_last_of(u'.');
    // The dot must lie after the first character of the last part and have something behind it.
    // "a/b.txt" is kept as it is; "v1.2/report" has its dot in the folder and ".data" has it in
    // front, so both still get an extension.
    if (dot != WString::npos && dot > base && dot + 1 < name.size()) return name;
    // A name that ends in a dot already has its separator, so "report." gets the extension without
    // a second dot.
    return name + (name.ends_with(u'.') ? u"" : u".") + WString::fromAscii(sheetFileExtension(format));
}

// Raises when the service is missing, so the callers can chain a put on the reference straight
// away.
ITempStorageService& tempStorage() {
    auto* storage = core::queryService<ITempStorageService>();
    if (!storage) throw core::Exception(WString(u"The temporary storage is not available"));
    return *storage;
}

}  // namespace

// Lists the visible rows with their filled cells, then the merges and drawings of the whole sheet.
// The document is found by name through namedObject, as the request carries no resolved object.
void GreltOperations::getRowContents(const GreltRowContentsParams& p, GreltRowContents& r) {
    const auto document = modelOf(namedObject(p.name).get());
    const GreltSheet& sheet = document->sheet();
    for (const std::uint32_t row : document->visibleRows()) {
        // An empty row list asks for the visible rows without a filter. The requested numbers
        // count from 1, so row 0 of the sheet is matched as 1. A requested row that is hidden is
        // left out of the answer.
        if (!p.rows.empty() && std::find(p.rows.begin(), p.rows.end(), static_cast<std::int32_t>(row + 1)) == p.rows.end())
            continue;
        std::vector<GreltCell> cells;
        for (std::uint32_t column = 0; column < sheet.columns; ++column) {
            const auto found = sheet.cells.find({row, column});
            // A cell missing from the map is skipped rather than sent empty, so the reader must
            // place cells by their column number and not by their order.
            if (found == sheet.cells.end()) continue;
            GreltCell cell;
            cell.column = static_cast<std::int32_t>(column + 1);
            cell.text = found->second.text;
            cells.push_back(std::move(cell));
        }
        // Headers and rows grow together, and the serializer pairs them by index. A row without
        // cells still gets an entry in both.
        r.headers.push_back({static_cast<std::int32_t>(row + 1), levelOf(sheet, row), false, {}, {}});
        r.rows.push_back(std::move(cells));
    }
    // The third number packs the size as height * 1000 + width, with both edges of the merge
    // counted in. A merge over row 0, columns 0 to 3, gives 1, 1 and 1 * 1000 + 3 - 0 + 1 = 1004.
    for (const SheetMerge& merge : sheet.merges)
        r.merges.push_back({static_cast<std::int32_t>(merge.top + 1), static_cast<std::int32_t>(merge.left + 1),
                            static_cast<std::int32_t>((merge.bottom - merge.top + 1) * 1000 + merge.right - merge.left + 1)});
    // Drawing areas count from 1 already, so they are sent without the shift the merges need.
    for (const GreltDrawing& drawing : sheet.drawings)
        r.drawings.push_back({drawing.id, drawing.area.top, drawing.area.left});
}

void GreltOperations::getVisualContents(const GreltVisualContentsParams& p, GreltVisualContents& r) {
    const auto document = modelOf(p.document.get());
    const GreltSheet& sheet = document->sheet();
    for (const std::uint32_t row : document->visibleRows())
        r.rows.push_back({static_cast<std::int32_t>(row + 1), levelOf(sheet, row), {}});
    for (const GreltDrawing& drawing : sheet.drawings) r.drawings.push_back({drawing.id, drawing.area.top, {}});
    // The version is the level the document is open to. The serializer sends it as the level
    // attribute, and readGetVisualContents compares the client's level with the same openLevel.
    r.version = static_cast<std::int64_t>(document->openLevel());
}

void GreltOperations::openToLevel(const GreltOpenToLevelParams& p, ComPtr<core::IUnknown>& r) {
    const auto document = modelOf(p.document.get());
    // A negative level is taken as 0; cast directly, -1 would turn into the largest unsigned
    // level.
    document->openToLevel(p.level < 0 ? 0 : static_cast<std::uint32_t>(p.level));
    r = nullptr;
}

// Writes the document as an HTML page, puts it into the temporary storage under the given id and
// returns the address the storage filled in. print, printObj and the HTML branch of write share
// it, so their pages carry the same mark.
WString GreltOperations::storeHtml(IGreltDocumentModel& document, const Guid& id) {
    const ComPtr<core::IUnknown> page(core::create_binary_data_value(htmlOf(document)).get());
    WString address;
    tempStorage().putMarkedValue(context_, address, id, page.get(), u"text/html", WString(kGreltHtmlMark));
    return address;
}

void GreltOperations::print(const GreltPrintParams& p, WString& r) { r = storeHtml(*modelOf(p.document.get()), p.id); }

void GreltOperations::write(IGreltDocument* document, const Guid& id, const WString& fileName, std::int32_t format,
                            std::vector<ComPtr<core::IUnknown>>& r) {
    const auto model = modelOf(document);
    // The number comes from the request, so its range is checked before the cast to the
    // enumeration. Native is the highest number accepted, and a format added behind it would be
    // refused here.
    if (format < 0 || format > static_cast<std::int32_t>(SheetFileFormat::Native))
        throw core::Exception(WString(u"The spreadsheet file format is unknown"));
    const auto kind = static_cast<SheetFileFormat>(format);
    WString address;
    if (kind == SheetFileFormat::Html) {
        address = storeHtml(*model, id);
    } else {
        // The native format is written from the sheet itself, the others from a snapshot of it.
        const std::string bytes = kind == SheetFileFormat::Native ? writeGreltFile(model->sheet())
                                                                  : writeSheetFile(snapshotOf(model->sheet()), kind);
        const ComPtr<core::IUnknown> file(core::create_binary_data_value(bytes).get());
        tempStorage().putValue(context_, address, id, file.get(), WString::fromAscii(sheetFileMimeType(kind)));
    }
    // The answer is appended to r, so results already in the list stay. The file name goes only
    // into this result and is not given to the storage.
    r.push_back(ComPtr<core::IUnknown>(createWrittenFile(writtenFileName(fileName, kind), address).get()));
}

void GreltOperations::findText(const GreltFindTextParams& p, Value& r) {
    // The host:: prefix is needed: inside the class the plain name finds the member function of
    // the same name and hides the free one.
    r = foundValue(host::findText(modelOf(p.document.get())->sheet(), p.text));
}

void GreltOperations::findValue(const GreltFindValueParams& p, Value& r) {
    r = foundValue(host::findValue(modelOf(p.document.get())->sheet(), p.value));
}

// The column to fit travels in the field named drawing. A negative number is refused before the
// cast to unsigned; the answer is the number fitColumnWidths returns.
void GreltOperations::columnAutoWidth(const GreltDocumentParams& p, Value& r) {
    const auto document = modelOf(p.document.get());
    if (p.drawing < 0) throw core::Exception(WString(u"The column lies outside the spreadsheet"));
    std::uint32_t changed = 0;
    document->edit([&](GreltSheet& sheet) { changed = fitColumnWidths(sheet, static_cast<std::uint32_t>(p.drawing)); });
    r = Value(ComPtr<core::IUnknown>(core::create_number_value(changed).get()));
}

void GreltOperations::pasteFromClipboard(const GreltPasteParams& p, GreltPasteResult& r) {
    const auto document = modelOf(p.document.get());
    const GreltArea area = areaOf(p.value);
    // The document's own clipboard, set by copyToClipboard, comes first. The text of the request
    // is used only when that one is empty, and with neither the sheet is not edited at all.
    WString text = document->clipboard().text;
    if (text.empty()) text = p.text;
    if (text.empty()) {
        r.text = u"Nothing to paste";
        return;
    }
    GreltArea written;
    // Only the top left corner of the requested area matters. How far the paste reaches follows
    // from the text, and pasteText returns the area it wrote.
    document->edit([&](GreltSheet& sheet) { written = pasteText(sheet, area.top, area.left, text); });
    for (std::int32_t column = written.left; column <= written.right; ++column) r.columns.push_back(column);
    r.value = areaValue(written);
}

// Builds the text row by row, with a tab between columns and a newline after each row, the last
// one included. A missing cell leaves its place empty: for R1C1:R2C2 with "a" in the first cell
// and "b" in the last, the text is a, tab, newline, tab, b, newline.
void GreltOperations::copyToClipboard(const GreltRangeParams& p, GreltClipboard& r) {
    const auto document = modelOf(p.document.get());
    const GreltArea area = areaOf(p.value);
    for (std::int32_t row = area.top; row <= area.bottom; ++row) {
        for (std::int32_t column = area.left; column <= area.right; ++column) {
            const auto found = document->sheet().cells.find(
                {static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)});
            if (column > area.left) r.text += u'\t';
            if (found != document->sheet().cells.end()) r.text += found->second.text;
        }
        r.text += u'\n';
    }
    // The document keeps the result too, which is where pasteFromClipboard looks first.
    document->setClipboard(r);
}

void GreltOperations::replace(const GreltReplaceParams& p, GreltReplaceResult& r, bool all) {
    const auto document = modelOf(p.document.get());
    std::uint32_t changed = 0;
    document->edit([&](GreltSheet& sheet) {
        if (all) {
            changed = replaceText(sheet, p.find, p.replacement);
            return;
        }
        const auto found = host::findText(sheet, p.find);
        if (!found) return;
        // replaceText works on a whole sheet, so the first cell found is copied alone into a
        // scratch sheet, changed there and copied back. Other cells with the same text stay
        // untouched.
        GreltSheet one;
        one.cells[*found] = sheet.cells[*found];
        changed = replaceText(one, p.find, p.replacement);
        sheet.cells[*found] = one.cells[*found];
    });
    // When nothing was found the count is 0, which is an answer and not an error.
    r.found = Value(ComPtr<core::IUnknown>(core::create_number_value(changed).get()));
}

// An empty history is reported as a text. After a successful step r.text is left as it came in.
void GreltOperations::undoOrRedo(const GreltUndoParams& p, GreltEditResult& r, bool undo) {
    const auto document = modelOf(p.document.get());
    if (!(undo ? document->undo() : document->redo())) r.text = undo ? u"Nothing to undo" : u"Nothing to redo";
}

// Common frame for changes to an area: the document and the area are checked first, then the given
// function runs inside the edit.
void GreltOperations::editArea(const GreltRangeParams& p, GreltEditResult&,
                               const std::function<void(GreltSheet&, const GreltArea&)>& change) {
    const auto document = modelOf(p.document.get());
    const GreltArea area = areaOf(p.value);
    document->edit([&](GreltSheet& sheet) { change(sheet, area); });
}

ComPtr<core::IUnknown> GreltOperations::namedObject(const NString& name) {
    ComPtr<core::IUnknown> object;
    if (auto storage = context_->getSettingsStorage())
        if (const auto provider = core::query<INamedObjectProvider>(storage->get(name).get())) {
            // The provider gets the context before it is asked for its current object.
            provider->attach(context_);
            object = provider->currentObject();
        }
    // A name of a form stands for the form's first spreadsheet.
    if (!core::query<IGreltDocumentModel>(object.get()))
        if (const auto holder = core::query<IContextObject>(object.get()))
            for (std::uint32_t index = 0; index < kMaxFormChildren; ++index)
                if (auto child = holder->getChild(index); core::query<IGreltDocumentModel>(child.get())) {
                    object = std::move(child);
                    break;
                }
    // The object is returned as found, even when it is null or no spreadsheet; the callers pass it
    // to modelOf, which raises then.
    return object;
}

// --- Drawings, pictures, header and footer, the sheet as first built ---------------

namespace {

Value textValue(const WString& text) { return Value(ComPtr<core::IUnknown>(core::create_text_value(text).get())); }
WString numberText(std::int64_t number) { return WString::fromAscii(std::to_string(number)); }

// Only a picture that holds an object has bytes to give; other kinds raise.
std::string pictureData(const core::QelPicture& picture) {
    if (picture.kind() != core::QelPicture::kObject || !picture.object())
        throw core::Exception(WString(u"The request gives no picture"));
    return picture.object()->getData();
}

}  // namespace

void GreltOperations::createDrawing(const GreltDrawingParams& p, GreltEditResult& r) {
    const auto document = modelOf(p.document.get());
    // A drawing may be made without a picture. The bytes are taken before the edit, so an unusable
    // picture raises while the sheet is still unchanged.
    const std::string png = p.picture.isEmpty() ? std::string() : pictureData(p.picture);
    std::int32_t id = 0;
    document->edit([&](GreltSheet& sheet) { id = host::createDrawing(sheet, p.area, png); });
    r.text = numberText(id);
}

void GreltOperations::resizeMoveOrCopyDrawings(const GreltDrawingsMoveParams& p, GreltDrawingsResult& r,
                                               std::int32_t mode) {
    modelOf(p.document.get())->edit([&](GreltSheet& sheet) { r.drawings = moveDrawings(sheet, p.items, mode); });
}

void GreltOperations::groupOrUngroupDrawings(const GreltDrawingsGroupParams& p, GreltDrawingsResult& r, bool group) {
    modelOf(p.document.get())->edit([&](GreltSheet& sheet) { r.drawings = groupDrawings(sheet, p.drawings, group); });
}

// The function passed in decides how the drawings are arranged; the mode goes to it unread.
void GreltOperations::arrangeDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult&,
                                      void (*arrange)(GreltSheet&, const std::vector<std::int32_t>&, std::int32_t)) {
    modelOf(p.document.get())->edit([&](GreltSheet& sheet) { arrange(sheet, p.drawings, p.mode); });
}

void GreltOperations::getDrawingRect(const GreltDocumentParams& p, GreltPlainRecord& r) {
    // drawingOf is given a local copy of the sheet, so the read cannot alter the document.
    GreltSheet sheet = modelOf(p.document.get())->sheet();
    const GreltArea area = drawingOf(sheet, p.drawing).area;
    r = {area.top, area.left, area.bottom, area.right};
}

void GreltOperations::setDrawingRect(const GreltDocumentParams& p) {
    modelOf(p.document.get())->edit([&](GreltSheet& sheet) { setDrawingArea(sheet, p.drawing, p.area); });
}

// The stand-in has no drawing objects of the application: the drawing's number stands for it.
void GreltOperations::getDrawingObject(const GreltDocumentParams& p, Value& r) {
    GreltSheet sheet = modelOf(p.document.get())->sheet();
    r = Value(ComPtr<core::IUnknown>(core::create_number_value(drawingOf(sheet, p.drawing).id).get()));
}

void GreltOperations::getDrawingPicture(const GreltDocumentParams& p, Value& r) {
    GreltSheet sheet = modelOf(p.document.get())->sheet();
    // The drawing may refer into the local copy above, so that copy has to live until the bytes
    // are handed over.
    const GreltDrawing& drawing = drawingOf(sheet, p.drawing);
    // A drawing without a picture leaves r as it came in.
    if (!drawing.png.empty()) r = Value(ComPtr<core::IUnknown>(core::create_binary_data_value(drawing.png).get()));
}

void GreltOperations::getPictureKey(const GreltPictureParams& p, GreltPlainRecord& r) {
    const auto document = modelOf(p.document.get());
    // The key travels in the first number of the record and the other three are 0.
    r = {document->pictureKey(pictureData(p.picture)), 0, 0, 0};
}

void GreltOperations::getPictureByKey(const GreltDocumentParams& p, GreltPictureResult& r) {
    // The field named drawing carries the picture's key here, as given out by getPictureKey.
    const std::optional<std::string> png = modelOf(p.document.get())->pictureOfKey(p.drawing);
    if (!png) throw core::Exception(WString(u"The spreadsheet has no picture of key " + numberText(p.drawing)));
    const ComPtr<core::IBinaryDataValue> stored = core::create_binary_data_value(*png);
    r.picture = core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(stored.get()));
    r.text = WString::fromAscii(core::encode_base64(*png));
}

void GreltOperations::getHeaderAndFooterSize(const GreltDocumentParams& p, GreltPlainRecord& r) {
    // The result is dropped: the call is there to raise when the request names no document.
    modelOf(p.document.get());
    r = {};
}

void GreltOperations::getOriginalSheet(const GreltSheetParams& p, Value& r) {
    const auto document = modelOf(namedObject(p.name).get());
    r = textValue(WString::fromUtf8(writeSheetFile(snapshotOf(document->originalSheet()), SheetFileFormat::Text)));
}

// The document arrives as a value inside the request, so there is no name or path to resolve and
// the error has its own wording.
void GreltOperations::printObj(const GreltPrintObjParams& p, WString& r) {
    const auto model = core::query<IGreltDocumentModel>(p.value.object());
    if (!model) throw core::Exception(WString(u"The value to print is no spreadsheet document"));
    r = storeHtml(*model, p.id);
}

void GreltOperations::getImageURLs(const GreltImageUrlsParams& p, std::vector<WString>& r) {
    const auto document = modelOf(p.document.get());
    for (const std::uint64_t key : p.keys) {
        // pictureOfKey takes a 32-bit number. Without the range check a key such as 4294967297
        // would wrap to 1 and fetch another picture; now it counts as unknown.
        const std::optional<std::string> png =
            key <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                ? document->pictureOfKey(static_cast<std::int32_t>(key))
                : std::nullopt;
        // One unknown key ends the request with an exception, though pictures of earlier keys have
        // been stored by then. Otherwise there is one address per key, in the order of the keys.
        if (!png) throw core::Exception(WString(u"The spreadsheet has no picture of key " + numberText(key)));
        const ComPtr<core::IUnknown> picture(core::create_binary_data_value(*png).get());
        WString address;
        tempStorage().putValue(context_, address, p.id, picture.get(), u"image/png");
        r.push_back(std::move(address));
    }
}

}  // namespace host
