// The resource `grelt`: the spreadsheet documents of open forms, read,
// edited, searched, printed and written on the server for the client.
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

// Passes itself to its base as a template argument, so that the base's Entry type can hold
// pointers to members of this very class. The handlers therefore share one signature, a request
// context in and nothing returned, and a handler with another signature would not fit the table.
// The class declares no data members: what belongs to one request has to live in the handler's
// locals and not in the server object.
class PontrelGreltServerImpl : public CommandTableServer<PontrelGreltServerImpl> {
public:
    // Hands kCommands to the base, so the set of commands is fixed when the object is built.
    PontrelGreltServerImpl();
    // Declared without a size; the initializer in the source file sets it, so rows can be added
    // there without touching this line.
    static const Entry kCommands[];

    // The handlers from here on stand in the same order as the rows of kCommands, which makes it
    // easy to compare the two lists.
    void getPictureKey(zorv::IRequestContext* context);
    void getPictureByKey(zorv::IRequestContext* context);
    void getRowContents(zorv::IRequestContext* context);
    void getVisualContents(zorv::IRequestContext* context);
    void getHeaderAndFooterSize(zorv::IRequestContext* context);
    void getObjHeaderAndFooterSize(zorv::IRequestContext* context);
    void print(zorv::IRequestContext* context);
    void printObj(zorv::IRequestContext* context);
    void erasePrintObj(zorv::IRequestContext* context);
    void write(zorv::IRequestContext* context);
    void writeObj(zorv::IRequestContext* context);
    void findText(zorv::IRequestContext* context);
    void findValue(zorv::IRequestContext* context);
    void getImageURLs(zorv::IRequestContext* context);
    void openToLevel(zorv::IRequestContext* context);
    // This handler and the two after it are bound to GET in the table; the others are bound to
    // POST.
    void getHTML(zorv::IRequestContext* context);
    void getDrawingRect(zorv::IRequestContext* context);
    void setDrawingRect(zorv::IRequestContext* context);
    void columnAutoWidth(zorv::IRequestContext* context);
    void getDrawingObject(zorv::IRequestContext* context);
    void getDrawingPicture(zorv::IRequestContext* context);
    void copyToClipboard(zorv::IRequestContext* context);
    void pasteFromClipboard(zorv::IRequestContext* context);
    void replace(zorv::IRequestContext* context);
    void replaceAll(zorv::IRequestContext* context);
    void undo(zorv::IRequestContext* context);
    void redo(zorv::IRequestContext* context);
    void merge(zorv::IRequestContext* context);
    void clear(zorv::IRequestContext* context);
    void insertRows(zorv::IRequestContext* context);
    void deleteRows(zorv::IRequestContext* context);
    void insertColumns(zorv::IRequestContext* context);
    void deleteColumns(zorv::IRequestContext* context);
    void insert(zorv::IRequestContext* context);
    // Serves the command "delete", whose name cannot be a C++ function name.
    void deleteCells(zorv::IRequestContext* context);
    void splitCells(zorv::IRequestContext* context);
    void group(zorv::IRequestContext* context);
    void ungroup(zorv::IRequestContext* context);
    void createDrawing(zorv::IRequestContext* context);
    void resizeDrawings(zorv::IRequestContext* context);
    void moveDrawings(zorv::IRequestContext* context);
    void copyDrawings(zorv::IRequestContext* context);
    void groupDrawings(zorv::IRequestContext* context);
    void ungroupDrawings(zorv::IRequestContext* context);
    void alignDrawings(zorv::IRequestContext* context);
    void distributeDrawings(zorv::IRequestContext* context);
    void sameSizeDrawings(zorv::IRequestContext* context);
    void getOriginalSheet(zorv::IRequestContext* context);
};

}  // namespace zorvcore
