// Archives of stored files: the list of files a client names, and the ZIP
// archive of their values that goes into the temporary storage.
#pragma once
#include <vector>

#include "core/Component.h"
#include "core/Guid.h"
#include "core/Strings.h"
#include "host/Files.h"
#include "zorv/Request.h"

namespace zorvcore {

using FileEntryList = std::vector<core::ComPtr<host::IFileEntry>>;

// Reads the URL-encoded JSON list of files, an array of objects with the
// non-empty texts "name" and "location", appending one entry per object in
// the order of the text; false for a text of another shape. Malformed JSON
// raises the token reader's exception.
bool deserializeMessage(const core::WString& files, FileEntryList& entries);

// Writes the values at the entries' locations (texts in UTF-8, binary data
// as it is; other values are left out) as the entries of a ZIP archive and
// stores it for the request's seance with the storage id. Entry names keep
// no absolute path, "..", drive letter or control character, and no two
// entries share one (a repeated name gets "(n)" before its extension).
// True with the archive's address; false without a ZIP writer or when the
// archive is not stored. A location that holds nothing: PontrelException
// with the type-transform text; past the ZIP limits: PontrelException 409.
bool buildFilesArchive(const core::Guid& storageId, zorv::IRequestContext* context, const FileEntryList& entries,
                       core::WString& address);

}  // namespace zorvcore
