// Pictures of formatted documents: stored in the form's picture store, answered by URL.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class FormattedDocumentPictureCommands {
public:
    static void putFormattedDocumentPicture(zorv::IRequestContext* context);
    static void putFormattedDocumentPictureFile(zorv::IRequestContext* context);
};

}  // namespace zorvcore
