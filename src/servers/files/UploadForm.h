// A form upload of a request to the files resource, read within the
// publication's upload bound.
#pragma once
#include "core/Streams.h"
#include "host/Multipart.h"
#include "zorv/Request.h"

namespace zorvcore {

// Parses the body as a multipart form with the request's content type; the
// files may hold the process's upload limit in all. MultipartFormException
// when the body is no form or too large.
host::MultipartFormData readUploadForm(zorv::IRequestContext* context, core::IRandomAccessStream* body);

}  // namespace zorvcore
