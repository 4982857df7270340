// The root command "saveDocument": a document of the application (named
// inline or by reference) written into one or more files of the seance's
// temporary storage — a spreadsheet, a text, a graphical scheme or a
// formatted document. The answer lists the files: entries separated by
// U+000C, each a file name and an address separated by U+0008.
#pragma once

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class SaveDocumentCommand {
public:
    static void saveDocument(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path,
                             zorv::IRequestContext* context);
};

}  // namespace zorvcore
