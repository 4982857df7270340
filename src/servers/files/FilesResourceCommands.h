// The commands of the files resource that move values in and out of the
// temporary storage, store uploads and build archives.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

struct FilesResourceCommands {
    static void GetInfoBaseFileURL(zorv::IRequestContext* context);
    static void PutToTempStorage(zorv::IRequestContext* context);
    static void GetFromTempStorage(zorv::IRequestContext* context);
    static void RemoveFromTempStorage(zorv::IRequestContext* context);
    static void SaveFileEx(zorv::IRequestContext* context);
    static void SaveFilesToArchive(zorv::IRequestContext* context);
};

}  // namespace zorvcore
