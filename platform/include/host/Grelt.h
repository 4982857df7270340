// Spreadsheet documents shown in forms: the document and its view state,
// the records of the spreadsheet resource's commands, and the Grelt
// serializer (ICallSerializers::getGreltSerializer) that reads the records
// and writes the answers. Readers of records that address a document find
// it through the resolver they are given by the record's name.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Strings.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/ApplicationInfo.h"
#include "host/Desktop.h"
#include "host/NamedObjects.h"

namespace host {

// The mark of the temporary storage's values that a document's own HTML
// writing put: only those are served back as pages.
inline constexpr std::u16string_view kGreltHtmlMark = u"spreadsheet-html";

// A spreadsheet document as an object.
struct IGreltDocument : core::IUnknown {
    static constexpr Guid iid = core::guid("1508DFD1-1D77-4A7B-9354-E7C581BBE94B");
    // Replaces the document by the one of a spreadsheet file of the
    // platform's own format (ICallTarget::greltWrite writes it); `flag`:
    // the file is read from its start. A file of another kind raises
    // core::FileException.
    virtual void read(core::IRandomAccessStream* file, bool flag) {
        (void)file, (void)flag;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the document reads files");
    }
    // Replaces the document by the first sheet of an Excel 97-2003
    // workbook, an Office Open XML workbook or an OpenDocument spreadsheet.
    // A format the platform cannot read raises kGreltFormatNotAvailable's
    // exception; a file that is no workbook of the format core::FileException.
    virtual void importXls(core::IRandomAccessStream* file, std::int32_t options) {
        (void)file, (void)options;
        raiseFormatNotAvailable(u"xls");
    }
    virtual void importXlsx(core::IRandomAccessStream* file, std::int32_t options) {
        (void)file, (void)options;
        raiseFormatNotAvailable(u"xlsx");
    }
    virtual void importOds(core::IRandomAccessStream* file, std::int32_t options) {
        (void)file, (void)options;
        raiseFormatNotAvailable(u"ods");
    }

    // The document component's failure of a file format it cannot read.
    [[noreturn]] static void raiseFormatNotAvailable(std::u16string_view format) {
        throw core::Exception(kFormatNotAvailableKind,
                              u"The spreadsheet format \"" + WString(format) + u"\" is not available");
    }
    static constexpr Guid kFormatNotAvailableKind = core::guid("E5A07C39-48D1-4B6F-92E3-0D7B1F5C8A26");
};

// The state of a document's view that the client last saw.
struct IGreltDocumentState : core::IUnknown {
    static constexpr Guid iid = core::guid("62090866-97E5-4D84-A79D-14AE6391020B");
    virtual void refresh() = 0;
};

// The document a record addresses: the name of the object of the form
// context that holds it, and the path from that object down to it.
struct GreltDocumentRef {
    NString name;
    Guid id;
    ComPtr<core::IUnknown> document;  // the found document; null until read
    std::vector<std::uint32_t> path;
};

// A rectangle of cells or of a drawing: rows and columns from 1.
struct GreltArea {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const GreltArea&) const = default;
};

struct GreltDocumentParams : GreltDocumentRef {
    std::int32_t drawing = 0;  // a drawing's number, a column, a picture's key
    GreltArea area;
};
struct GreltPictureParams : GreltDocumentRef {
    core::QelPicture picture;
};
// `value` holds the area's text ("R2C1:R3C4").
struct GreltRangeParams : GreltDocumentRef {
    Value value;
};
struct GreltUndoParams : GreltDocumentRef {
    WString text;
};
struct GreltFindTextParams : GreltDocumentRef {
    WString text;
    Value start;
    Value options;
};
struct GreltFindValueParams : GreltDocumentRef {
    Value value;
    Value start;
    Value options;
};
struct GreltReplaceParams : GreltDocumentRef {
    WString find;
    WString replacement;
    Value start;
    Value options;
};
struct GreltPasteParams : GreltDocumentRef {
    Value value;
    WString text;
    WString format;
    std::vector<std::int32_t> columnWidths;
};
struct GreltDrawingParams : GreltDocumentRef {
    std::int32_t kind = 0;
    GreltArea area;
    core::QelPicture picture;
};
struct GreltDrawingMove {
    std::int32_t drawing = 0;
    GreltArea area;
};
struct GreltDrawingsMoveParams : GreltDocumentRef {
    std::vector<GreltDrawingMove> items;
};
struct GreltDrawingsGroupParams : GreltDocumentRef {
    std::vector<std::int32_t> drawings;
};
struct GreltDrawingsArrangeParams : GreltDocumentRef {
    std::int32_t mode = 0;
    std::vector<std::int32_t> drawings;
};
struct GreltRowContentsParams {
    NString name;
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> columns;
    std::vector<std::int32_t> flags;
};
struct GreltSheetParams {
    NString name;
};
struct GreltObjHeaderFooterParams {
    Guid id;
    Value value;
};
struct GreltPrintParams : GreltDocumentRef {
    std::int32_t selector = 0;
};
struct GreltPrintObjParams {
    Guid id;
    Value value;
    std::int32_t selector = 0;
};
struct GreltErasePrintParams {
    Guid key;
};
// The format of a written file: 0 HTML, 1 CSV, 2 text, 3 xlsx.
struct GreltWriteParams : GreltDocumentRef {
    WString fileName;
    std::int32_t format = 0;
    bool flag = false;
    ComPtr<core::IUnknown> options;
};
struct GreltWriteObjParams {
    Guid id;
    WString fileName;
    std::int32_t format = 0;
    bool flag = false;
    Value value;  // holds the document
    ComPtr<core::IUnknown> options;
};
struct GreltVisualContentsParams : GreltDocumentRef {
    std::int32_t top = 0, bottom = 0;
    bool flag = false;
};
struct GreltOpenToLevelParams : GreltDocumentRef {
    std::int32_t level = 0;
    bool rows = true;
};
struct GreltImageUrlsParams : GreltDocumentRef {
    std::vector<std::uint64_t> keys;
};

// Results.
struct GreltEditResult {
    ComPtr<core::IUnknown> state;
    WString text;
};
struct GreltDrawingsResult {
    ComPtr<core::IUnknown> state;
    WString text;
    std::vector<std::int32_t> drawings;
};
struct GreltPasteResult {
    ComPtr<core::IUnknown> state;
    WString text;
    std::vector<std::int32_t> columns;
    Value value;
};
struct GreltReplaceResult {
    ComPtr<core::IUnknown> state;
    Value found;
    WString text;
};
struct GreltClipboard {
    WString text;
    WString html;
};
struct GreltPictureResult {
    core::QelPicture picture;
    WString text;
};
struct GreltPlainRecord {
    std::int32_t first = 0, second = 0, third = 0, fourth = 0;
};
// A style shared between cells.
struct GreltCellStyle {
    WString font;
    core::LocalWString hint;
    Value color;
};
struct GreltCell {
    std::int32_t column = 0;
    std::int32_t columnSpan = 1, rowSpan = 1;
    WString text;
    core::LocalWString tooltip;
    WString format;
    Value value;
    Value details;
    std::shared_ptr<GreltCellStyle> style;
};
struct GreltRowHeader {
    std::int32_t row = 0, level = 0;
    bool closed = false;
    WString text;
    core::LocalWString tooltip;
};
struct GreltPlainItem {
    std::int32_t first = 0, second = 0, third = 0;
};
struct GreltRowContents {
    std::vector<std::vector<GreltCell>> rows;
    std::vector<GreltRowHeader> headers;
    std::vector<GreltPlainItem> merges;
    std::vector<GreltPlainItem> drawings;
    std::vector<GreltPlainItem> groups;
};
struct GreltVisualItem {
    std::int32_t first = 0, second = 0;
    WString text;
};
// What the client shows of a document: the rows as the view shows them
// (groups closed to their level) and the drawings.
struct GreltVisualContents {
    std::vector<WString> texts;
    std::vector<GreltVisualItem> rows;
    std::vector<GreltVisualItem> drawings;
    std::int64_t version = 0;
    std::map<WString, std::shared_ptr<GreltCellStyle>> styles;
};
using GreltWriteResult = std::vector<ComPtr<core::IUnknown>>;

struct IChartSerializer;

// The reads of a document-addressed record take a zero flag and the
// resolver of the record's name; the others read without one.
struct IGreltSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("9C2D5E71-4A86-4B3F-8E17-D6A0B3F5C942");
    using Factory = IDataObjectFactory;
    using Reader = xml2::IXmlReader;
    using Writer = xml2::IXmlWriter;
    using Context = kebo::IKeboSerializationContext;
    using Resolver = IContextObjectResolver;
    template <class Record>
    using Read = void (IGreltSerializer::*)(Factory*, Reader*, Context*, Record&, std::uint32_t, Resolver*);

#define ZORV_GRELT_READ(name, Record) \
    virtual void name(Factory* f, Reader* r, Context* c, Record& p, std::uint32_t flags, Resolver* resolver) = 0;
#define ZORV_GRELT_WRITE(name, Result) virtual void name(Factory* f, Writer* w, Context* c, const Result& result) = 0;
    ZORV_GRELT_READ(readGetPictureKey, GreltPictureParams)
    ZORV_GRELT_WRITE(writeGetPictureKey, GreltPlainRecord)
    ZORV_GRELT_READ(readGetPictureByKey, GreltDocumentParams)
    ZORV_GRELT_WRITE(writeGetPictureByKey, GreltPictureResult)
    virtual void readGetRowContents(Factory* f, Reader* r, Context* c, GreltRowContentsParams& p) = 0;
    ZORV_GRELT_WRITE(writeGetRowContents, GreltRowContents)
    // `stateChanged` is set when the client's view state differs from the document's.
    virtual void readGetVisualContents(Factory* f, Reader* r, Context* c, GreltVisualContentsParams& p,
                                       std::uint32_t flags, Resolver* resolver, bool& stateChanged) = 0;
    virtual void writeGetVisualContents(Factory* f, Writer* w, Context* c, IChartSerializer* chart,
                                        const GreltVisualContents& result) = 0;
    ZORV_GRELT_READ(readGetHeaderAndFooterSize, GreltDocumentParams)
    virtual void readGetObjHeaderAndFooterSize(Factory* f, Reader* r, Context* c, GreltObjHeaderFooterParams& p) = 0;
    ZORV_GRELT_WRITE(writeHeaderAndFooterSize, GreltPlainRecord)
    ZORV_GRELT_READ(readPrint, GreltPrintParams)
    ZORV_GRELT_READ(readPrintObj, GreltPrintObjParams)
    ZORV_GRELT_READ(readErasePrintObj, GreltErasePrintParams)
    ZORV_GRELT_READ(readWrite, GreltWriteParams)
    ZORV_GRELT_READ(readWriteObj, GreltWriteObjParams)
    ZORV_GRELT_WRITE(writeWrite, GreltWriteResult)
    ZORV_GRELT_READ(readFindText, GreltFindTextParams)
    ZORV_GRELT_READ(readFindValue, GreltFindValueParams)
    ZORV_GRELT_READ(readGetImageUrls, GreltImageUrlsParams)
    ZORV_GRELT_READ(readOpenToLevel, GreltOpenToLevelParams)
    ZORV_GRELT_WRITE(writeOpenToLevel, ComPtr<core::IUnknown>)
    ZORV_GRELT_READ(readGetDrawingRect, GreltDocumentParams)
    ZORV_GRELT_WRITE(writeGetDrawingRect, GreltPlainRecord)
    ZORV_GRELT_READ(readSetDrawingRect, GreltDocumentParams)
    ZORV_GRELT_READ(readColumnAutoWidth, GreltDocumentParams)
    ZORV_GRELT_READ(readGetDrawingObject, GreltDocumentParams)
    ZORV_GRELT_READ(readGetDrawingPicture, GreltDocumentParams)
    ZORV_GRELT_READ(readCopyToClipboard, GreltRangeParams)
    ZORV_GRELT_WRITE(writeCopyToClipboard, GreltClipboard)
    ZORV_GRELT_READ(readPasteFromClipboard, GreltPasteParams)
    ZORV_GRELT_WRITE(writePasteFromClipboard, GreltPasteResult)
    ZORV_GRELT_READ(readReplace, GreltReplaceParams)
    ZORV_GRELT_WRITE(writeReplace, GreltReplaceResult)
    ZORV_GRELT_READ(readUndoRedo, GreltUndoParams)
    ZORV_GRELT_WRITE(writeUndoRedo, GreltEditResult)
    ZORV_GRELT_READ(readMerge, GreltRangeParams)
    ZORV_GRELT_WRITE(writeMerge, GreltEditResult)
    ZORV_GRELT_READ(readClear, GreltRangeParams)
    ZORV_GRELT_WRITE(writeClear, GreltEditResult)
    // insertRows, deleteRows, insertColumns, deleteColumns
    ZORV_GRELT_READ(readRowsColumns, GreltRangeParams)
    ZORV_GRELT_WRITE(writeRowsColumns, GreltEditResult)
    // insert, delete, splitCells, group, ungroup
    ZORV_GRELT_READ(readCellsEdit, GreltRangeParams)
    ZORV_GRELT_WRITE(writeCellsEdit, GreltEditResult)
    ZORV_GRELT_READ(readCreateDrawing, GreltDrawingParams)
    ZORV_GRELT_WRITE(writeCreateDrawing, GreltEditResult)
    ZORV_GRELT_READ(readDrawingsMove, GreltDrawingsMoveParams)
    ZORV_GRELT_WRITE(writeDrawingsMove, GreltDrawingsResult)
    ZORV_GRELT_READ(readDrawingsGroup, GreltDrawingsGroupParams)
    ZORV_GRELT_WRITE(writeDrawingsGroup, GreltDrawingsResult)
    ZORV_GRELT_READ(readAlignDrawings, GreltDrawingsArrangeParams)
    ZORV_GRELT_WRITE(writeAlignDrawings, GreltEditResult)
    ZORV_GRELT_READ(readDistributeDrawings, GreltDrawingsArrangeParams)
    ZORV_GRELT_WRITE(writeDistributeDrawings, GreltEditResult)
    ZORV_GRELT_READ(readSameSizeDrawings, GreltDrawingsArrangeParams)
    ZORV_GRELT_WRITE(writeSameSizeDrawings, GreltEditResult)
    virtual void readGetOriginalSheet(Factory* f, Reader* r, Context* c, GreltSheetParams& p) = 0;
    ZORV_GRELT_WRITE(writeGetOriginalSheet, Value)
#undef ZORV_GRELT_READ
#undef ZORV_GRELT_WRITE
};

}  // namespace host
