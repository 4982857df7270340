// Recording doubles of the spreadsheet components: a document kept in the
// seance's storage as its own provider (taken out of the storage when a
// request finds it, so that it is there afterwards only when the request
// put it back), a Grelt serializer whose readers find that document by its
// name, and a call target of the spreadsheet operations. Each call is
// logged in order.
#pragma once
#include <string>
#include <type_traits>
#include <vector>

#include "TestObjects.h"
#include "host/Grelt.h"
#include "host/InfoBase.h"
#include "host/Modules.h"
#include "host/RequestServices.h"

namespace zorvtest {

using GreltLog = std::vector<std::string>;

// Lets spreadsheet requests run against one fixed document, with no request contents parsed and no
// results rendered. The serializer's readers put this name into the parameter record and ask the
// resolver for the object, and its writers answer with an empty element. The document uses the
// same name to take itself out of the settings storage when it is attached, so a test has to store
// it under this name for both ends to meet. Given the same log, document and serializer leave one
// sequence in which the order of their calls can be checked.
inline const core::NString kGreltDocumentName = "grelt/price-list";

class RecordingGreltDocument
    : public TestObject<host::INamedObjectProvider, host::IContextObject, host::IGreltDocumentState,
                        host::IGreltDocument> {
public:
    // The log is held by reference and must outlive the document. Passing the serializer the same
    // log is what puts the entries of both into one sequence.
    explicit RecordingGreltDocument(GreltLog& log) : log(log) {}
    // Leaves no log entry, so a test notices an attach by the document being gone from the
    // storage, not by the log.
    void attach(host::IInfoBaseContext* context) override {
        // Both ends of the range are the same name, which narrows the removal to this document's
        // entry. Without the removal, a request that forgot to put the document back would look
        // the same as one that did.
        context->getSettingsStorage()->removeRange(kGreltDocumentName, kGreltDocumentName, 0);
    }
    ComPtr<core::IUnknown> currentObject() override {
        // The cast picks one base by name, since several interfaces of this class lead to
        // IUnknown. `getChild` goes through the same base, so both hand out the same pointer for
        // the document.
        return ComPtr<core::IUnknown>(static_cast<host::IContextObject*>(this));
    }
    ComPtr<core::IUnknown> getChild(std::uint32_t index) override {
        // Logged before the index is judged, so requests for children that do not exist are
        // recorded too.
        log.push_back("getChild " + std::to_string(index));
        // The document is its own child 0 and has no others. Following indexes 0, 0 therefore
        // stays on this object, while `getChild(2)` logs "getChild 2" and returns null.
        return index == 0 ? ComPtr<core::IUnknown>(static_cast<host::IContextObject*>(this)) : nullptr;
    }
    // Like `refresh`, it records the call and changes nothing, so two calls give two entries and a
    // test can count them.
    void sync() override { log.push_back("sync"); }
    void refresh() override { log.push_back("refresh"); }
    GreltLog& log;
};

// Readers resolve the document's name; writers write an empty element.
// `stateChanged` is what the visual contents' reader reports; `path` the
// path every addressed record gets.
class RecordingGreltSerializer : public TestObject<host::IGreltSerializer> {
public:
    // Keeps a reference to the caller's log, which must outlive the serializer.
    explicit RecordingGreltSerializer(GreltLog& log) : log(log) {}
    // Shared by the readers that are given a resolver. The reader object itself is not consulted,
    // so what the request says has no influence, and the fields beyond the document reference keep
    // the values the caller gave them.
    template <class Record>
    void resolve(Record& p, Resolver* resolver) {
        // Decided at compile time: for a record that does not derive from GreltDocumentRef the
        // call is dropped, because the conversion to that base would not compile. Such a record
        // passes through unchanged, and its reader needs no special case.
        if constexpr (std::is_base_of_v<host::GreltDocumentRef, Record>) resolveDocument(p, resolver);
    }
    // Takes the base part of the record, so one function serves all the parameter types that refer
    // to a document.
    void resolveDocument(host::GreltDocumentRef& p, Resolver* resolver) {
        p.name = kGreltDocumentName;
        p.path = path;
        // The name has to be set before this step, because the resolver searches by it and puts
        // what it finds into `p.document`. With a null resolver the name and path are still
        // filled, and `p.document` stays as it was.
        if (resolver) resolver->resolve(p.document, p.name);
    }
    // The log entry and the element carry the same text, so a test can check the chosen writer
    // either in the log or in the response. The entry is made first and is there even if writing
    // the element fails.
    void answer(Writer* w, const char* name) {
        log.push_back(name);
        w->writeStartElement(WString::fromAscii(name), WString());
        // Closing the element at once keeps the writer balanced, so the caller can go on writing
        // around it.
        w->writeEndElement();
    }
    // Readers make no log entry, here and below; a request shows up in the log through the
    // document's calls and the writer that answers it. The number passed before the resolver is
    // ignored as well.
    void readGetPictureKey(Factory*, Reader*, Context*, host::GreltPictureParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readGetPictureByKey(Factory*, Reader*, Context*, host::GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    // Several operations share the plain GreltDocumentParams record, and their readers fill it
    // identically. Calling the wrong one of them would go unnoticed by these doubles.
    void readGetHeaderAndFooterSize(Factory*, Reader*, Context*, host::GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readPrint(Factory*, Reader*, Context*, host::GreltPrintParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readPrintObj(Factory*, Reader*, Context*, host::GreltPrintObjParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readErasePrintObj(Factory*, Reader*, Context*, host::GreltErasePrintParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readWrite(Factory*, Reader*, Context*, host::GreltWriteParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readWriteObj(Factory*, Reader*, Context*, host::GreltWriteObjParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readFindText(Factory*, Reader*, Context*, host::GreltFindTextParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readFindValue(Factory*, Reader*, Context*, host::GreltFindValueParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readGetImageUrls(Factory*, Reader*, Context*, host::GreltImageUrlsParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readOpenToLevel(Factory*, Reader*, Context*, host::GreltOpenToLevelParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readGetDrawingRect(Factory*, Reader*, Context*, host::GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readSetDrawingRect(Factory*, Reader*, Context*, host::GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readColumnAutoWidth(Factory*, Reader*, Context*, host::GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readGetDrawingObject(Factory*, Reader*, Context*, host::GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readGetDrawingPicture(Factory*, Reader*, Context*, host::GreltDocumentParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    // The range in the record is not filled in: only the document reference is set, so the
    // operation runs with whatever range the caller's record started with. The same holds for the
    // merge, clear, row and cell readers.
    void readCopyToClipboard(Factory*, Reader*, Context*, host::GreltRangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readPasteFromClipboard(Factory*, Reader*, Context*, host::GreltPasteParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readReplace(Factory*, Reader*, Context*, host::GreltReplaceParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readUndoRedo(Factory*, Reader*, Context*, host::GreltUndoParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readMerge(Factory*, Reader*, Context*, host::GreltRangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readClear(Factory*, Reader*, Context*, host::GreltRangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readRowsColumns(Factory*, Reader*, Context*, host::GreltRangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readCellsEdit(Factory*, Reader*, Context*, host::GreltRangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readCreateDrawing(Factory*, Reader*, Context*, host::GreltDrawingParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readDrawingsMove(Factory*, Reader*, Context*, host::GreltDrawingsMoveParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readDrawingsGroup(Factory*, Reader*, Context*, host::GreltDrawingsGroupParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readAlignDrawings(Factory*, Reader*, Context*, host::GreltDrawingsArrangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readDistributeDrawings(Factory*, Reader*, Context*, host::GreltDrawingsArrangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    void readSameSizeDrawings(Factory*, Reader*, Context*, host::GreltDrawingsArrangeParams& p, std::uint32_t, Resolver* resolver) override {
        resolve(p, resolver);
    }
    // The writers ignore the result they are given. A test can tell that `writeMerge` was reached,
    // from the entry "writeMerge", but not what the merge produced; that has to be checked at the
    // call target.
    void writeGetPictureKey(Factory*, Writer* w, Context*, const host::GreltPlainRecord&) override { answer(w, "writeGetPictureKey"); }
    void writeGetPictureByKey(Factory*, Writer* w, Context*, const host::GreltPictureResult&) override { answer(w, "writeGetPictureByKey"); }
    void writeGetRowContents(Factory*, Writer* w, Context*, const host::GreltRowContents&) override { answer(w, "writeGetRowContents"); }
    void writeHeaderAndFooterSize(Factory*, Writer* w, Context*, const host::GreltPlainRecord&) override { answer(w, "writeHeaderAndFooterSize"); }
    void writeWrite(Factory*, Writer* w, Context*, const host::GreltWriteResult&) override { answer(w, "writeWrite"); }
    void writeOpenToLevel(Factory*, Writer* w, Context*, const ComPtr<core::IUnknown>&) override { answer(w, "writeOpenToLevel"); }
    void writeGetDrawingRect(Factory*, Writer* w, Context*, const host::GreltPlainRecord&) override { answer(w, "writeGetDrawingRect"); }
    void writeCopyToClipboard(Factory*, Writer* w, Context*, const host::GreltClipboard&) override { answer(w, "writeCopyToClipboard"); }
    void writePasteFromClipboard(Factory*, Writer* w, Context*, const host::GreltPasteResult&) override { answer(w, "writePasteFromClipboard"); }
    void writeReplace(Factory*, Writer* w, Context*, const host::GreltReplaceResult&) override { answer(w, "writeReplace"); }
    // The edit operations share one result type, so the name passed to `answer` is what tells them
    // apart. It must match the method, or a test would see the wrong operation.
    void writeUndoRedo(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeUndoRedo"); }
    void writeMerge(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeMerge"); }
    void writeClear(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeClear"); }
    void writeRowsColumns(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeRowsColumns"); }
    void writeCellsEdit(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeCellsEdit"); }
    void writeCreateDrawing(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeCreateDrawing"); }
    void writeDrawingsMove(Factory*, Writer* w, Context*, const host::GreltDrawingsResult&) override { answer(w, "writeDrawingsMove"); }
    void writeDrawingsGroup(Factory*, Writer* w, Context*, const host::GreltDrawingsResult&) override { answer(w, "writeDrawingsGroup"); }
    void writeAlignDrawings(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeAlignDrawings"); }
    void writeDistributeDrawings(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeDistributeDrawings"); }
    void writeSameSizeDrawings(Factory*, Writer* w, Context*, const host::GreltEditResult&) override { answer(w, "writeSameSizeDrawings"); }
    void writeGetOriginalSheet(Factory*, Writer* w, Context*, const host::Value&) override { answer(w, "writeGetOriginalSheet"); }
    // This reader is given no resolver, so it stops at the name: `path` is not applied and no
    // document is looked up here.
    void readGetRowContents(Factory*, Reader*, Context*, host::GreltRowContentsParams& p) override {
        p.name = kGreltDocumentName;
    }
    void readGetVisualContents(Factory*, Reader*, Context*, host::GreltVisualContentsParams& p, std::uint32_t,
                               Resolver* resolver, bool& changed) override {
        resolve(p, resolver);
        // Written on each call, whether or not a document was found, so the caller's earlier value
        // does not survive.
        changed = stateChanged;
    }
    void writeGetVisualContents(Factory*, Writer* w, Context*, host::IChartSerializer* chart,
                                const host::GreltVisualContents&) override {
        // The chart serializer is not called; only its presence is recorded. A request that fails
        // to supply one logs the longer text, so a test expecting exactly "writeGetVisualContents"
        // fails.
        answer(w, chart ? "writeGetVisualContents" : "writeGetVisualContents without chart serializer");
    }
    // Leaves the record as the caller made it, and so does `readGetOriginalSheet`. Neither is
    // given a resolver, so no document is found through them.
    void readGetObjHeaderAndFooterSize(Factory*, Reader*, Context*, host::GreltObjHeaderFooterParams&) override {}
    void readGetOriginalSheet(Factory*, Reader*, Context*, host::GreltSheetParams&) override {}
    GreltLog& log;
    // Set by the test before the request; it stays in force for later requests until changed.
    bool stateChanged = false;
    // Assigned to each record that `resolveDocument` fills, and empty unless the test sets it.
    std::vector<std::uint32_t> path;
};

}  // namespace zorvtest
