// The command of the files resource that hands out every file of an
// address of the temporary storage as one stream.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

struct FilesDownloadCommands {
    static void GetFileEx(zorv::IRequestContext* context);
};

}  // namespace zorvcore
