// What a request that stores an upload says about it: the query of the
// root command "upload" and the form fields of SaveFileEx, read into the
// arguments of storeOrAssembleFileParts.
#pragma once
#include <cstdint>

#include "core/Guid.h"
#include "core/Params.h"
#include "core/Strings.h"

namespace zorvcore {

struct UploadFields {
    core::WString url;          // the temporary-storage address; empty: the storage chooses one
    core::Guid storageId{};     // the owner id; a text that is no UUID leaves the null UUID
    core::NString prefix;       // the key prefix of the parts
    bool base64 = false;        // the file comes as hex-pair text
    bool useParts = false;
    bool clear = false;
    bool isLast = false;
    std::int32_t part = 0;      // on the last part, the number of parts before it

    // The query of "upload" (values as they stand in the URL): "islast"
    // ("true" exactly means the last part), "part" (a decimal number),
    // "storageId", and optionally "seanceParamPrefix" and "url". False when
    // one of the first three is missing, the part is no number of 32 bits
    // or the prefix is empty.
    bool readUploadQuery(const core::ParamMap& query);
    // The form fields of SaveFileEx (values decoded): "url" (URL-encoded),
    // "storageId", "seanceParamPrefix", "base64", "multiple" (the part
    // number, "*" after the last), "clear". False for an empty prefix, or
    // with "multiple" and without "clear" for a value that starts with no
    // decimal number of 32 bits or with a negative one.
    bool readSaveFileFields(const core::ParamMap& fields);
};

}  // namespace zorvcore
