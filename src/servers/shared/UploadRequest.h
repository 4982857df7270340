// What the commands that store uploads share: the form upload of the
// request, read within the upload limit, and the answers by the part
// store's result.
#pragma once
#include <cstdint>

#include "core/Strings.h"
#include "host/Multipart.h"
#include "zorv/Request.h"

namespace zorvcore {

// Reads the request's body as a form upload, its files bounded by the
// upload limit; false when the request has no body. A body past a bound
// raises MultipartFormException::kTooLarge.
bool readUploadForm(zorv::IRequestContext* context, host::MultipartFormData& form);

// The binary value of the form's part "file"; null when the form has none.
core::ComPtr<core::IUnknown> uploadedFile(const host::MultipartFormData& form);

// Answers a result of storeOrAssembleFileParts: stored, 200 with the address
// HTML-escaped as text/html; kept, 200 without a body; anything else
// PontrelException 400.
void answerFilePartsResult(zorv::IRequestContext* context, std::int32_t result, const core::WString& address);

}  // namespace zorvcore
