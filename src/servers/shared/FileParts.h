// The part store of uploads: a file sent in numbered parts waits, part by
// part, in the seance's store of byte values; the last part joins them in
// order into one value that goes into the temporary storage.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Guid.h"
#include "core/Strings.h"
#include "host/InfoBase.h"

namespace zorvcore {

// The prefix of the part keys of an upload that names none.
inline constexpr const char* kDefaultFilePartsPrefix = "saveFileEx_Part_";

// What storeOrAssembleFileParts did.
enum FilePartsResult : std::int32_t {
    kFilePartsStored = 0,   // the value is in the temporary storage, or the parts were cleared
    kFilePartsKept = 1,     // the part is kept; more are expected
    kFilePartsMissing = 2,  // nothing to store: no value, or an earlier part is missing
};

// The key of a part: the prefix and the number as ten zero-padded digits.
core::NString filePartKey(const core::NString& prefix, std::int32_t part);

// Keeps, joins or clears the parts of an upload and stores the finished
// value under `address` (the storage may replace it) with the storage id as
// owner. Without `useParts` the value is the whole file. `part` is the
// number of this part; on the last part, the number of parts before it. A
// missing earlier part leaves every part received in place, so that the
// client may send it and then the last part again. The value is released
// in every case. Past the upload limit: PontrelException 413, nothing stored
// and the parts of the prefix cleared. A refusal of the temporary storage
// becomes core::FileException of kind kFileErrorStorageFailed.
std::int32_t storeOrAssembleFileParts(host::IInfoBaseContext* context, const core::NString& prefix,
                                      const core::Guid& storageId, core::WString& address,
                                      core::ComPtr<core::IUnknown>& value, bool useParts, bool clear, bool isLast,
                                      std::int32_t part);

}  // namespace zorvcore
