// The root command "openDocument": a file of the user's computer, uploaded
// as a form, becomes a document object in the seance's temporary storage
// (a spreadsheet, a text, a scheme, a picture), or is connected as an
// external data processor or report. The answer is one line of fields
// separated by U+0008: the kind, the address (or the object's name), the
// file name (or the object's version) and, for texts, the encoding read.
#pragma once

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class OpenDocumentCommand {
public:
    static void openDocument(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path,
                             zorv::IRequestContext* context);
};

}  // namespace zorvcore
