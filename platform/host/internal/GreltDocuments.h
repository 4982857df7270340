// The spreadsheet documents of the stand-in platform: cells with texts and
// values, merged areas, row groups with levels (closed to a level in the
// view), drawings and pictures, an undo history over every editing
// operation, find and replace, and a clipboard. The call target's
// spreadsheet operations work on them; writing makes a SheetSnapshot.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DocumentJson.h"
#include "FormLists.h"
#include "SheetFiles.h"
#include "host/Documents.h"
#include "host/Grelt.h"
#include "host/Modules.h"

namespace host {

struct GreltDrawing {
    std::int32_t id = 0;
    GreltArea area;
    std::string png;  // empty: a drawing without picture
    std::int32_t group = 0;  // drawings grouped together share a number; 0: none
};

// What a document holds; copied whole into the undo history.
struct GreltSheet {
    WString title;
    std::uint32_t rows = 0, columns = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, SheetCell> cells;  // by (row, column) from 0
    std::vector<SheetMerge> merges;
    std::vector<std::uint32_t> rowLevels;  // by row; grows with rows
    std::vector<GreltDrawing> drawings;
    std::vector<std::uint32_t> columnWidths;  // by column, in characters; 0 or missing: the default
};

// The document's own interface beside the public ones.
struct IGreltDocumentModel : core::IUnknown {
    static constexpr Guid iid = core::guid("5E0B7C21-8D94-4A3F-B6E2-17C9D04A8F35");
    // Runs an editing operation: the state before it joins the undo history
    // and the redo history is dropped. A failing edit changes nothing.
    virtual void edit(const std::function<void(GreltSheet&)>& change) = 0;
    virtual const GreltSheet& sheet() = 0;
    virtual bool undo() = 0;  // false: nothing to undo
    virtual bool redo() = 0;
    // The view: groups deeper than the level are closed; 0 opens every group.
    virtual void openToLevel(std::uint32_t level) = 0;
    virtual std::uint32_t openLevel() = 0;
    // The rows the view shows, from 0.
    virtual std::vector<std::uint32_t> visibleRows() = 0;
    virtual void setClipboard(GreltClipboard clipboard) = 0;
    virtual GreltClipboard clipboard() = 0;

    // The sheet as the document was first built, before any edit.
    virtual GreltSheet originalSheet() = 0;
    // The key of a picture of the document, from 1; a picture seen first gets the next key.
    virtual std::int32_t pictureKey(const std::string& png) = 0;
    // The picture of a key; none for a key the document never gave.
    virtual std::optional<std::string> pictureOfKey(std::int32_t key) = 0;
};

ComPtr<IGreltDocumentModel> createGreltDocument(GreltSheet sheet);
// A document that `build` fills when a call first attaches it (it answers IFormList).
ComPtr<IGreltDocumentModel> createGreltDocument(std::function<GreltSheet(IInfoBaseContext*)> build);

inline constexpr std::u16string_view kSpreadsheetType = u"Spreadsheet";
// The price list of a form's attribute of type "Spreadsheet" over the
// catalog's rows: a title merged over the columns, a header row, a group
// per VAT rate holding its items, a drawing and a picture.
ComPtr<core::IUnknown> createPriceList(const ConfigurationType& catalog, const FormAttributeDescription& attribute);
ComPtr<IGreltSerializer> createGreltSerializer();

// The area "R<top>C<left>:R<bottom>C<right>" (or "R<row>C<column>"), from 1.
std::optional<GreltArea> parseGreltArea(const WString& text);

// Cell edits on a sheet; an area beyond the sheet is refused with core::Exception.
void mergeCells(GreltSheet& sheet, const GreltArea& area);
void clearCells(GreltSheet& sheet, const GreltArea& area);
void insertRows(GreltSheet& sheet, const GreltArea& area);
void deleteRows(GreltSheet& sheet, const GreltArea& area);
void groupRows(GreltSheet& sheet, const GreltArea& area, bool group);
void insertColumns(GreltSheet& sheet, const GreltArea& area);
void deleteColumns(GreltSheet& sheet, const GreltArea& area);
// The area's cells are inserted (deleted) and the cells below it in its
// columns move down (up); an area over whole rows inserts (deletes) them.
void insertCells(GreltSheet& sheet, const GreltArea& area);
void deleteCells(GreltSheet& sheet, const GreltArea& area);
// Removes the merged areas that meet the area.
void splitCells(GreltSheet& sheet, const GreltArea& area);
// Sets each column's width (every column when `column` is 0) from its
// longest text, merged cells over several columns aside; the number of
// columns whose width changed.
std::uint32_t fitColumnWidths(GreltSheet& sheet, std::uint32_t column);
// Writes the tab- and line-separated text over the cells from (top, left)
// (from 1), growing the sheet to hold it; the area written.
GreltArea pasteText(GreltSheet& sheet, std::int32_t top, std::int32_t left, const WString& text);
// The first cell from (row, column) on (in row order) whose text holds the
// text without regard to case; none when no cell does.
std::optional<std::pair<std::uint32_t, std::uint32_t>> findText(const GreltSheet& sheet, const WString& text);
// The first cell (in row order) whose text is the text value, or the
// first number cell holding the number value; none for another value.
std::optional<std::pair<std::uint32_t, std::uint32_t>> findValue(const GreltSheet& sheet, const Value& value);
// Replaces every occurrence in every cell's text; the number of cells changed.
std::uint32_t replaceText(GreltSheet& sheet, const WString& find, const WString& replacement);

SheetSnapshot snapshotOf(const GreltSheet& sheet);

// Drawing edits on a sheet; a drawing the sheet lacks, an area that is no
// rectangle from R1C1 on, or a mode not listed is refused with core::Exception.
enum GreltDrawingsMode : std::int32_t { kMoveDrawings = 0, kCopyDrawings = 1, kResizeDrawings = 2 };
enum GreltAlignMode : std::int32_t { kAlignLeft, kAlignCenter, kAlignRight, kAlignTop, kAlignMiddle, kAlignBottom };
enum GreltArrangeMode : std::int32_t { kArrangeWidth, kArrangeHeight, kArrangeBoth };
GreltDrawing& drawingOf(GreltSheet& sheet, std::int32_t id);
// The new drawing's number.
std::int32_t createDrawing(GreltSheet& sheet, const GreltArea& area, std::string png);
void setDrawingArea(GreltSheet& sheet, std::int32_t id, const GreltArea& area);
// Move: the drawing keeps its size with its top left corner at the item's;
// resize: it takes the item's area; copy: a new drawing of the same picture
// moved so. The numbers of the drawings moved, resized or made.
std::vector<std::int32_t> moveDrawings(GreltSheet& sheet, const std::vector<GreltDrawingMove>& items, std::int32_t mode);
// Grouping joins two or more drawings in a new group; ungrouping dissolves
// the groups of the drawings. The numbers of the drawings changed.
std::vector<std::int32_t> groupDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, bool group);
// The drawings aligned on the first one's edge or centre (GreltAlignMode).
void alignDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, std::int32_t mode);
// Three or more drawings spaced evenly between the outer ones, across
// (kArrangeWidth) or down (kArrangeHeight).
void distributeDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, std::int32_t mode);
// The drawings given the first one's width, height or both.
void sameSizeDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, std::int32_t mode);

// --- documents from and as files ----------------------------------------------

// The class kGreltDocumentClsid: an empty document. Documents answer
// IGreltDocument (read, importXls), IJsonDocument (the file's JSON) and
// core::IStorableValue of kGreltDocumentKind (the file's bytes).
core::Result createGreltDocumentInstance(core::IUnknown* outer, const Guid& iid, void** out);
inline constexpr const char* kGreltDocumentKind = "spreadsheet";
// The reader of kGreltDocumentKind for core::register_value_kind.
ComPtr<core::IUnknown> readStoredGreltDocument(std::string_view data);

// The platform's own spreadsheet file (SheetFileFormat::Native). Writing
// refuses a sheet the format cannot hold with core::Exception; parsing
// refuses bytes that are no such file, or one past the bounds, with
// core::Exception saying what is wrong; reading does so with
// core::FileException (`fromStart`: the stream is read from its start).
std::string writeGreltFile(const GreltSheet& sheet);
GreltSheet parseGreltFile(std::string_view bytes);
GreltSheet readGreltFile(core::IRandomAccessStream* file, bool fromStart);
// The first worksheet of an Excel 97-2003 workbook; core::FileException for
// a file that is no workbook, is protected, or is past the bounds.
GreltSheet importXlsWorkbook(core::IRandomAccessStream* file);

// A file a document was written into: its name and temporary-storage address.
ComPtr<IWrittenFile> createWrittenFile(const WString& name, const WString& address);
// The save-document service (ISaveDocumentService::clsid).
core::Result createSaveDocumentService(core::IUnknown* outer, const Guid& iid, void** out);
// The format of a file-dialog filter text; none for a text naming no format.
std::optional<SheetFileFormat> sheetFileFormatOfFilter(std::u16string_view filter);

}  // namespace host

namespace host {

// The call target's spreadsheet operations over the stand-in documents of
// a request's infobase context. A record without a stand-in document is
// refused with core::Exception; so is an area the document lacks.
class GreltOperations {
public:
    explicit GreltOperations(IInfoBaseContext* context) : context_(context) {}

    void getRowContents(const GreltRowContentsParams& p, GreltRowContents& r);
    void getVisualContents(const GreltVisualContentsParams& p, GreltVisualContents& r);
    void openToLevel(const GreltOpenToLevelParams& p, ComPtr<core::IUnknown>& r);
    void print(const GreltPrintParams& p, WString& r);
    // The written file kept in temporary storage, as an IWrittenFile: the
    // name given (with the format's extension when it has none) and the address.
    void write(IGreltDocument* document, const Guid& id, const WString& fileName, std::int32_t format,
               std::vector<ComPtr<core::IUnknown>>& r);
    void findText(const GreltFindTextParams& p, Value& r);
    void findValue(const GreltFindValueParams& p, Value& r);
    // The number of columns whose width changed, as a number value.
    void columnAutoWidth(const GreltDocumentParams& p, Value& r);
    // Pastes the document's clipboard (the record's text when it holds
    // none) at the area's top left; the columns pasted and the area written.
    void pasteFromClipboard(const GreltPasteParams& p, GreltPasteResult& r);
    void copyToClipboard(const GreltRangeParams& p, GreltClipboard& r);
    void replace(const GreltReplaceParams& p, GreltReplaceResult& r, bool all);
    void undoOrRedo(const GreltUndoParams& p, GreltEditResult& r, bool undo);
    // An edit of the record's area: merge, clear, split, insert or delete rows,
    // columns or cells, group, ungroup.
    void editArea(const GreltRangeParams& p, GreltEditResult& r,
                  const std::function<void(GreltSheet&, const GreltArea&)>& change);


    // Drawings, pictures, header and footer, and the sheet as first built.
    void createDrawing(const GreltDrawingParams& p, GreltEditResult& r);
    void resizeMoveOrCopyDrawings(const GreltDrawingsMoveParams& p, GreltDrawingsResult& r, std::int32_t mode);
    void groupOrUngroupDrawings(const GreltDrawingsGroupParams& p, GreltDrawingsResult& r, bool group);
    // alignDrawings, distributeDrawings, sameSizeDrawings.
    void arrangeDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult& r,
                         void (*arrange)(GreltSheet&, const std::vector<std::int32_t>&, std::int32_t));
    // Top, left, bottom, right.
    void getDrawingRect(const GreltDocumentParams& p, GreltPlainRecord& r);
    void setDrawingRect(const GreltDocumentParams& p);
    void getDrawingObject(const GreltDocumentParams& p, Value& r);
    // The drawing's PNG as binary data; nothing for a drawing without picture.
    void getDrawingPicture(const GreltDocumentParams& p, Value& r);
    void getPictureKey(const GreltPictureParams& p, GreltPlainRecord& r);
    // The picture of the key in `drawing`; its text is the PNG in base64.
    void getPictureByKey(const GreltDocumentParams& p, GreltPictureResult& r);
    // A document has no header or footer: zero sizes.
    void getHeaderAndFooterSize(const GreltDocumentParams& p, GreltPlainRecord& r);
    // The named document's sheet as first built, as text.
    void getOriginalSheet(const GreltSheetParams& p, Value& r);
    // The printable page of the spreadsheet document the record's value holds, stored for the seance.
    void printObj(const GreltPrintObjParams& p, WString& r);
    // The addresses of the document's pictures of the keys, each stored for the seance as a PNG.
    void getImageURLs(const GreltImageUrlsParams& p, std::vector<WString>& r);

private:
    WString storeHtml(IGreltDocumentModel& document, const Guid& id);
    // The document of the settings storage's named object (a form: its first spreadsheet).
    ComPtr<core::IUnknown> namedObject(const NString& name);

    IInfoBaseContext* context_;
};

}  // namespace host
