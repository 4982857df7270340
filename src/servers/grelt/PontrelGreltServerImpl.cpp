/*
 * Binds the command names of the spreadsheet-document resource to the member functions that carry
 * them out, and makes the server class creatable by its class id. Each row of the table gives a
 * request method, a zero, the command name and a pointer to the handler; the constructor gives the
 * table to the base class, which does the dispatching. The row with null name and handler closes
 * the table, so new rows go before it. A new command needs a declaration in the header, a
 * definition in one of the command files and a row here; without the row the handler is not in the
 * table.
 */
#include "servers/grelt/PontrelGreltServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"

namespace zorvcore {

// Ties the class id to a creator made from the createNotAggregatable template for this class. In
// COM terms such an object stands alone and cannot be the inner part of another object. The id
// given here has to be the one that callers ask for, and the class given to the template has to be
// the one the id stands for, since nothing else in this file links the two.
ZORV_CLASS_RECORD(greltServer, &CLSID_PontrelGreltServerImpl, &createNotAggregatable<PontrelGreltServerImpl>,
                  core::kClassKindUncounted)

const PontrelGreltServerImpl::Entry PontrelGreltServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"getPictureKey", &PontrelGreltServerImpl::getPictureKey},
    {host::kMethodPost, 0, u"getPictureByKey", &PontrelGreltServerImpl::getPictureByKey},
    {host::kMethodPost, 0, u"getRowContents", &PontrelGreltServerImpl::getRowContents},
    {host::kMethodPost, 0, u"getVisualContents", &PontrelGreltServerImpl::getVisualContents},
    {host::kMethodPost, 0, u"getHeaderAndFooterSize", &PontrelGreltServerImpl::getHeaderAndFooterSize},
    {host::kMethodPost, 0, u"getObjHeaderAndFooterSize", &PontrelGreltServerImpl::getObjHeaderAndFooterSize},
    {host::kMethodPost, 0, u"print", &PontrelGreltServerImpl::print},
    {host::kMethodPost, 0, u"printObj", &PontrelGreltServerImpl::printObj},
    {host::kMethodPost, 0, u"erasePrintObj", &PontrelGreltServerImpl::erasePrintObj},
    {host::kMethodPost, 0, u"write", &PontrelGreltServerImpl::write},
    {host::kMethodPost, 0, u"writeObj", &PontrelGreltServerImpl::writeObj},
    {host::kMethodPost, 0, u"findText", &PontrelGreltServerImpl::findText},
    {host::kMethodPost, 0, u"findValue", &PontrelGreltServerImpl::findValue},
    {host::kMethodPost, 0, u"getImageURLs", &PontrelGreltServerImpl::getImageURLs},
    {host::kMethodPost, 0, u"openToLevel", &PontrelGreltServerImpl::openToLevel},
    {host::kMethodGet, 0, u"getHTML", &PontrelGreltServerImpl::getHTML},
    {host::kMethodGet, 0, u"getDrawingRect", &PontrelGreltServerImpl::getDrawingRect},
    {host::kMethodGet, 0, u"setDrawingRect", &PontrelGreltServerImpl::setDrawingRect},
    {host::kMethodPost, 0, u"columnAutoWidth", &PontrelGreltServerImpl::columnAutoWidth},
    {host::kMethodPost, 0, u"getDrawingObject", &PontrelGreltServerImpl::getDrawingObject},
    {host::kMethodPost, 0, u"getDrawingPicture", &PontrelGreltServerImpl::getDrawingPicture},
    {host::kMethodPost, 0, u"copyToClipboard", &PontrelGreltServerImpl::copyToClipboard},
    {host::kMethodPost, 0, u"pasteFromClipboard", &PontrelGreltServerImpl::pasteFromClipboard},
    {host::kMethodPost, 0, u"replace", &PontrelGreltServerImpl::replace},
    {host::kMethodPost, 0, u"replaceAll", &PontrelGreltServerImpl::replaceAll},
    {host::kMethodPost, 0, u"undo", &PontrelGreltServerImpl::undo},
    {host::kMethodPost, 0, u"redo", &PontrelGreltServerImpl::redo},
    {host::kMethodPost, 0, u"merge", &PontrelGreltServerImpl::merge},
    {host::kMethodPost, 0, u"clear", &PontrelGreltServerImpl::clear},
    {host::kMethodPost, 0, u"insertRows", &PontrelGreltServerImpl::insertRows},
    {host::kMethodPost, 0, u"deleteRows", &PontrelGreltServerImpl::deleteRows},
    {host::kMethodPost, 0, u"insertColumns", &PontrelGreltServerImpl::insertColumns},
    {host::kMethodPost, 0, u"deleteColumns", &PontrelGreltServerImpl::deleteColumns},
    {host::kMethodPost, 0, u"insert", &PontrelGreltServerImpl::insert},
    {host::kMethodPost, 0, u"delete", &PontrelGreltServerImpl::deleteCells},
    {host::kMethodPost, 0, u"splitCells", &PontrelGreltServerImpl::splitCells},
    {host::kMethodPost, 0, u"group", &PontrelGreltServerImpl::group},
    {host::kMethodPost, 0, u"ungroup", &PontrelGreltServerImpl::ungroup},
    {host::kMethodPost, 0, u"createDrawing", &PontrelGreltServerImpl::createDrawing},
    {host::kMethodPost, 0, u"resizeDrawings", &PontrelGreltServerImpl::resizeDrawings},
    {host::kMethodPost, 0, u"moveDrawings", &PontrelGreltServerImpl::moveDrawings},
    {host::kMethodPost, 0, u"copyDrawings", &PontrelGreltServerImpl::copyDrawings},
    {host::kMethodPost, 0, u"groupDrawings", &PontrelGreltServerImpl::groupDrawings},
    {host::kMethodPost, 0, u"ungroupDrawings", &PontrelGreltServerImpl::ungroupDrawings},
    {host::kMethodPost, 0, u"alignDrawings", &PontrelGreltServerImpl::alignDrawings},
    {host::kMethodPost, 0, u"distributeDrawings", &PontrelGreltServerImpl::distributeDrawings},
    {host::kMethodPost, 0, u"sameSizeDrawings", &PontrelGreltServerImpl::sameSizeDrawings},
    {host::kMethodPost, 0, u"getOriginalSheet", &PontrelGreltServerImpl::getOriginalSheet},
    {0, 0, nullptr, nullptr},
};

// The object adds no state of its own to the base. The table has static storage, so it outlives
// every server object built on it and is the same for all of them. Command names match the names
// of their handlers with one exception: "delete" leads to deleteCells, because delete is a
// reserved word in C++. Changing a handler's name therefore does not change the command that
// clients send, as long as the string in the row stays as it is.
PontrelGreltServerImpl::PontrelGreltServerImpl() : CommandTableServer(kCommands) {}

}  // namespace zorvcore
