// The regular commands of the spreadsheet-document resource.
#include "servers/grelt/GreltCommand.h"
#include "servers/grelt/PontrelGreltServerImpl.h"

namespace zorvcore {

namespace {

using host::ICallTarget;
using S = host::IGreltSerializer;

// What the drawings' shared operation is asked to do.
constexpr std::int32_t kGreltMoveDrawings = 0;
// Move, copy and resize go through one call-target operation, and this number is all that tells
// them apart there.
constexpr std::int32_t kGreltCopyDrawings = 1;
// Sent by resizeDrawings as the last argument of greltResizeMoveOrCopyDrawings.
constexpr std::int32_t kGreltResizeDrawings = 2;

// The result of a command that answers nothing.
struct GreltNothing {};

}  // namespace

// Reads the rows from the document as the session holds it, with no sync first. The result is a
// record with its own layout, so it needs a write operation of the serializer instead of the
// single-value answer.
void PontrelGreltServerImpl::getRowContents(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRowContentsParams, host::GreltRowContents>(
        context, &S::readGetRowContents, GreltSync::None,
        [](ICallTarget& t, const host::GreltRowContentsParams& p, host::GreltRowContents& r) { t.greltGetRowContents(p, r); }, &S::writeGetRowContents);
}

// The result is a host::Value, yet it is not answered as a simple value: passing a member pointer
// in place of GreltSimpleResult sends it through the serializer branch of runGreltCommand, and
// writeGetOriginalSheet decides the layout.
void PontrelGreltServerImpl::getOriginalSheet(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltSheetParams, host::Value>(
        context, &S::readGetOriginalSheet, GreltSync::None,
        [](ICallTarget& t, const host::GreltSheetParams& p, host::Value& r) { t.greltGetOriginalSheet(p, r); }, &S::writeGetOriginalSheet);
}

// The answer is written by the same operation as in getObjHeaderAndFooterSize, so a change to its
// form reaches both commands.
void PontrelGreltServerImpl::getHeaderAndFooterSize(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDocumentParams, host::GreltPlainRecord>(
        context, &S::readGetHeaderAndFooterSize, GreltSync::None,
        [](ICallTarget& t, const host::GreltDocumentParams& p, host::GreltPlainRecord& r) { t.greltGetHeaderAndFooterSize(p, r); }, &S::writeHeaderAndFooterSize);
}

// Only the record, its read operation and the target operation differ from getHeaderAndFooterSize.
// Whether a resolver is made depends on the record type alone: runGreltCommand makes one only when
// the type derives from host::GreltDocumentRef.
void PontrelGreltServerImpl::getObjHeaderAndFooterSize(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltObjHeaderFooterParams, host::GreltPlainRecord>(
        context, &S::readGetObjHeaderAndFooterSize, GreltSync::None,
        [](ICallTarget& t, const host::GreltObjHeaderFooterParams& p, host::GreltPlainRecord& r) { t.greltGetObjHeaderAndFooterSize(p, r); }, &S::writeHeaderAndFooterSize);
}

// GreltPlainRecord is also the result of the size and rectangle commands, so the type does not
// protect the pairing: another command's write operation for it would compile here and answer in
// the wrong layout.
void PontrelGreltServerImpl::getPictureKey(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltPictureParams, host::GreltPlainRecord>(
        context, &S::readGetPictureKey, GreltSync::None,
        [](ICallTarget& t, const host::GreltPictureParams& p, host::GreltPlainRecord& r) { t.greltGetPictureKey(p, r); }, &S::writeGetPictureKey);
}

// Several commands read into GreltDocumentParams. The read operation decides how it is filled, so
// it must stay paired with the target operation that uses the record.
void PontrelGreltServerImpl::getPictureByKey(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDocumentParams, host::GreltPictureResult>(
        context, &S::readGetPictureByKey, GreltSync::None,
        [](ICallTarget& t, const host::GreltDocumentParams& p, host::GreltPictureResult& r) { t.greltGetPictureByKey(p, r); }, &S::writeGetPictureByKey);
}

// Synced first, so that the search sees the document in step with the client. The result goes out
// through answerValue as one value, without the Grelt serializer's writing.
void PontrelGreltServerImpl::findText(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltFindTextParams, host::Value>(
        context, &S::readFindText, GreltSync::Before,
        [](ICallTarget& t, const host::GreltFindTextParams& p, host::Value& r) { t.greltFindText(p, r); }, GreltSimpleResult{});
}

// The GreltSimpleResult branch has no step after the answer, so asking for BeforeAndAfter here
// would still give only the first sync.
void PontrelGreltServerImpl::findValue(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltFindValueParams, host::Value>(
        context, &S::readFindValue, GreltSync::Before,
        [](ICallTarget& t, const host::GreltFindValueParams& p, host::Value& r) { t.greltFindValue(p, r); }, GreltSimpleResult{});
}

// Unlike getDrawingObject and getDrawingPicture, this query syncs first, so the rectangle is taken
// from the document in step with the client.
void PontrelGreltServerImpl::getDrawingRect(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDocumentParams, host::GreltPlainRecord>(
        context, &S::readGetDrawingRect, GreltSync::Before,
        [](ICallTarget& t, const host::GreltDocumentParams& p, host::GreltPlainRecord& r) { t.greltGetDrawingRect(p, r); }, &S::writeGetDrawingRect);
}

// GreltNothing fills the result slot, because runGreltCommand creates a result and passes it to
// the call in every case. The 200 is started only after the operation has returned, so an
// exception thrown by it leaves this command's answer unstarted.
void PontrelGreltServerImpl::setDrawingRect(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDocumentParams, GreltNothing>(
        context, &S::readSetDrawingRect, GreltSync::Before,
        [](ICallTarget& t, const host::GreltDocumentParams& p, GreltNothing&) { t.greltSetDrawingRect(p); }, GreltNoBody{});
}

// The operation gets the synced document, and its result returns as one value, so no write
// operation is paired with readColumnAutoWidth.
void PontrelGreltServerImpl::columnAutoWidth(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDocumentParams, host::Value>(
        context, &S::readColumnAutoWidth, GreltSync::Before,
        [](ICallTarget& t, const host::GreltDocumentParams& p, host::Value& r) { t.greltColumnAutoWidth(p, r); }, GreltSimpleResult{});
}

// Runs on the document as the session holds it. The result starts as an empty host::Value, and
// whatever object() gives after the call is answered, even if the operation set nothing.
void PontrelGreltServerImpl::getDrawingObject(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDocumentParams, host::Value>(
        context, &S::readGetDrawingObject, GreltSync::None,
        [](ICallTarget& t, const host::GreltDocumentParams& p, host::Value& r) { t.greltGetDrawingObject(p, r); }, GreltSimpleResult{});
}

// Shares its record and result types with getDrawingObject, so the compiler would not notice if
// the read operation of one were paired with the target operation of the other.
void PontrelGreltServerImpl::getDrawingPicture(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDocumentParams, host::Value>(
        context, &S::readGetDrawingPicture, GreltSync::None,
        [](ICallTarget& t, const host::GreltDocumentParams& p, host::Value& r) { t.greltGetDrawingPicture(p, r); }, GreltSimpleResult{});
}

// The sync before the call lets the copied range include what the client has changed. No second
// sync is asked for, in contrast to pasteFromClipboard.
void PontrelGreltServerImpl::copyToClipboard(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltClipboard>(
        context, &S::readCopyToClipboard, GreltSync::Before,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltClipboard& r) { t.greltCopyToClipboard(p, r); }, &S::writeCopyToClipboard);
}

// Shows the full course of an editing command: read, sync, edit, write the result, sync again,
// close. The second sync follows the writing, so the result describes the document as the edit
// left it, and a failure in that sync comes when the answer has already been started.
void PontrelGreltServerImpl::pasteFromClipboard(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltPasteParams, host::GreltPasteResult>(
        context, &S::readPasteFromClipboard, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltPasteParams& p, host::GreltPasteResult& r) { t.greltPasteFromClipboard(p, r); }, &S::writePasteFromClipboard);
}

// Shares readReplace and writeReplace with replaceAll, so both commands take and give the same
// form; a field added for one must suit the other.
void PontrelGreltServerImpl::replace(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltReplaceParams, host::GreltReplaceResult>(
        context, &S::readReplace, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltReplaceParams& p, host::GreltReplaceResult& r) { t.greltReplace(p, r); }, &S::writeReplace);
}

// Whether one match or all are replaced follows from the command that was called, which picks the
// target operation; no field of the record is checked for it here.
void PontrelGreltServerImpl::replaceAll(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltReplaceParams, host::GreltReplaceResult>(
        context, &S::readReplace, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltReplaceParams& p, host::GreltReplaceResult& r) { t.greltReplaceAll(p, r); }, &S::writeReplace);
}

// The last argument is the direction: true undoes, and redo passes false to the same operation.
void PontrelGreltServerImpl::undo(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltUndoParams, host::GreltEditResult>(
        context, &S::readUndoRedo, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltUndoParams& p, host::GreltEditResult& r) { t.greltUndoOrRedo(p, r, true); }, &S::writeUndoRedo);
}

// Differs from undo in the flag alone; the record and the result have the same form for both.
void PontrelGreltServerImpl::redo(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltUndoParams, host::GreltEditResult>(
        context, &S::readUndoRedo, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltUndoParams& p, host::GreltEditResult& r) { t.greltUndoOrRedo(p, r, false); }, &S::writeUndoRedo);
}

// Many range edits use GreltRangeParams and GreltEditResult, but merge has read and write
// operations of its own, so its form can change without touching the others.
void PontrelGreltServerImpl::merge(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readMerge, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltMerge(p, r); }, &S::writeMerge);
}

// Like merge, it has its own read and write operations for the common range record.
void PontrelGreltServerImpl::clear(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readClear, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltClear(p, r); }, &S::writeClear);
}

// The four row and column commands share readRowsColumns and writeRowsColumns. The same body sent
// to deleteRows is read in the same way, so only the target operation decides between inserting
// and deleting, and between rows and columns.
void PontrelGreltServerImpl::insertRows(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readRowsColumns, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltInsertRows(p, r); }, &S::writeRowsColumns);
}

// The range is read exactly as for insertRows; greltDeleteRows gives it the opposite effect.
void PontrelGreltServerImpl::deleteRows(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readRowsColumns, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltDeleteRows(p, r); }, &S::writeRowsColumns);
}

// Takes the shared row and column form; the axis is chosen by calling greltInsertColumns, not by a
// field set here.
void PontrelGreltServerImpl::insertColumns(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readRowsColumns, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltInsertColumns(p, r); }, &S::writeRowsColumns);
}

// The last of the four users of readRowsColumns; a change to that operation has to hold for all of
// them.
void PontrelGreltServerImpl::deleteColumns(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readRowsColumns, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltDeleteColumns(p, r); }, &S::writeRowsColumns);
}

// First of five commands that share readCellsEdit and writeCellsEdit, the others being
// deleteCells, splitCells, group and ungroup.
void PontrelGreltServerImpl::insert(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readCellsEdit, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltInsert(p, r); }, &S::writeCellsEdit);
}

// Named deleteCells because `delete` is a C++ keyword and cannot name a method; the target's
// operation is greltDelete.
void PontrelGreltServerImpl::deleteCells(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readCellsEdit, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltDelete(p, r); }, &S::writeCellsEdit);
}

// No split setting is added here: the operation gets just the range record that readCellsEdit
// filled.
void PontrelGreltServerImpl::splitCells(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readCellsEdit, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltSplitCells(p, r); }, &S::writeCellsEdit);
}

// The flag comes first in greltGroupOrUngroup, whereas undo and the drawing commands pass theirs
// last; true groups.
void PontrelGreltServerImpl::group(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readCellsEdit, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltGroupOrUngroup(true, p, r); }, &S::writeCellsEdit);
}

// Passes false to the operation that group calls with true; everything else is the same.
void PontrelGreltServerImpl::ungroup(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltRangeParams, host::GreltEditResult>(
        context, &S::readCellsEdit, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltRangeParams& p, host::GreltEditResult& r) { t.greltGroupOrUngroup(false, p, r); }, &S::writeCellsEdit);
}

// A new drawing needs more than a range, so it has its own record type, while the answer is the
// common GreltEditResult.
void PontrelGreltServerImpl::createDrawing(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingParams, host::GreltEditResult>(
        context, &S::readCreateDrawing, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingParams& p, host::GreltEditResult& r) { t.greltCreateDrawing(p, r); }, &S::writeCreateDrawing);
}

// Sends 2 as the action. Resizing, moving and copying share one record, one result and one pair of
// serializer operations, so the constant is the only difference between the three commands.
void PontrelGreltServerImpl::resizeDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsMoveParams, host::GreltDrawingsResult>(
        context, &S::readDrawingsMove, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsMoveParams& p, host::GreltDrawingsResult& r) { t.greltResizeMoveOrCopyDrawings(p, r, kGreltResizeDrawings); }, &S::writeDrawingsMove);
}

// Sends 0, so the drawings named by the same kind of record are moved.
void PontrelGreltServerImpl::moveDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsMoveParams, host::GreltDrawingsResult>(
        context, &S::readDrawingsMove, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsMoveParams& p, host::GreltDrawingsResult& r) { t.greltResizeMoveOrCopyDrawings(p, r, kGreltMoveDrawings); }, &S::writeDrawingsMove);
}

// Sends 1 to the shared operation; with 0 in its place the same request would move the drawings
// instead of copying them.
void PontrelGreltServerImpl::copyDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsMoveParams, host::GreltDrawingsResult>(
        context, &S::readDrawingsMove, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsMoveParams& p, host::GreltDrawingsResult& r) { t.greltResizeMoveOrCopyDrawings(p, r, kGreltCopyDrawings); }, &S::writeDrawingsMove);
}

// True groups. This is a separate operation from the one behind group, which works on a cell range
// and takes its flag first.
void PontrelGreltServerImpl::groupDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsGroupParams, host::GreltDrawingsResult>(
        context, &S::readDrawingsGroup, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsGroupParams& p, host::GreltDrawingsResult& r) { t.greltGroupOrUngroupDrawings(p, r, true); }, &S::writeDrawingsGroup);
}

// False undoes a grouping; the request and answer forms are those of groupDrawings.
void PontrelGreltServerImpl::ungroupDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsGroupParams, host::GreltDrawingsResult>(
        context, &S::readDrawingsGroup, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsGroupParams& p, host::GreltDrawingsResult& r) { t.greltGroupOrUngroupDrawings(p, r, false); }, &S::writeDrawingsGroup);
}

// The three arranging commands share a record type but not their serializer operations, so each
// read, call and write must be kept together as a set.
void PontrelGreltServerImpl::alignDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsArrangeParams, host::GreltEditResult>(
        context, &S::readAlignDrawings, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsArrangeParams& p, host::GreltEditResult& r) { t.greltAlignDrawings(p, r); }, &S::writeAlignDrawings);
}

// Uses the record type of alignDrawings, filled by its own read operation; a swapped one would
// still compile.
void PontrelGreltServerImpl::distributeDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsArrangeParams, host::GreltEditResult>(
        context, &S::readDistributeDrawings, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsArrangeParams& p, host::GreltEditResult& r) { t.greltDistributeDrawings(p, r); }, &S::writeDistributeDrawings);
}

// Answers with a GreltEditResult, as the other two arranging commands do, not with the
// GreltDrawingsResult of moving and grouping.
void PontrelGreltServerImpl::sameSizeDrawings(zorv::IRequestContext* context) {
    runGreltCommand<host::GreltDrawingsArrangeParams, host::GreltEditResult>(
        context, &S::readSameSizeDrawings, GreltSync::BeforeAndAfter,
        [](ICallTarget& t, const host::GreltDrawingsArrangeParams& p, host::GreltEditResult& r) { t.greltSameSizeDrawings(p, r); }, &S::writeSameSizeDrawings);
}

}  // namespace zorvcore
