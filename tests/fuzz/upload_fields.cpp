// What requests say about an upload: the query of "upload" and the form
// fields of SaveFileEx. Whatever they hold, an accepted reading names a
// non-empty key prefix and a part number that is no negative one, and the
// query's flags are those of an upload in parts.
// Input: a raw query (read both as the query and as form fields).
#include "FuzzSupport.h"
#include "core/Params.h"
#include "servers/shared/UploadFields.h"

using namespace zorvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const core::ParamMap query = core::ParamMap::fromQuery(bytesOf(data, size));
    zorvcore::UploadFields upload;
    if (upload.readUploadQuery(query)) {
        ZORV_FUZZ_CHECK(!upload.prefix.empty());
        ZORV_FUZZ_CHECK(upload.part >= 0);
        ZORV_FUZZ_CHECK(upload.useParts && !upload.clear && !upload.base64);
    }
    core::ParamMap form;
    for (const auto& [name, value] : query.items()) form.add(core::url_decode(name), core::url_decode(value));
    zorvcore::UploadFields saved;
    if (saved.readSaveFileFields(form)) {
        ZORV_FUZZ_CHECK(!saved.prefix.empty());
        ZORV_FUZZ_CHECK(saved.part >= 0);
        if (!saved.useParts || saved.clear) ZORV_FUZZ_CHECK(saved.part == 0 && !saved.isLast);
    }
    return 0;
}
