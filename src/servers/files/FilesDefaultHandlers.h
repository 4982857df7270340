// What the files resource does for requests without "cmd": a GET downloads
// the file of the "url" parameter, a POST puts an uploaded file into the
// temporary storage.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

struct FilesDefaultHandlers {
    static void downloadInfoBaseFile(zorv::IRequestContext* context);
    static void putFileToTempStorage(zorv::IRequestContext* context);
};

}  // namespace zorvcore
