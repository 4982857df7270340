/*
 * Reads a form upload by giving the platform's multipart parser the body, the content type and the
 * size limit. The content type is needed because it carries the boundary between the parts.
 */
#include "servers/files/UploadForm.h"

#include "host/Files.h"
#include "host/Http.h"
#include "module/ZorvModule.h"

namespace zorvcore {

host::MultipartFormData readUploadForm(zorv::IRequestContext* context, core::IRandomAccessStream* body) {
    auto* parser = host::getMultipartFormParser();
    if (!parser) throwAssertionFailure("multipartFormParser != nullptr");
    core::NString contentType;
    context->getRequest()->getHeaderById(host::kHeaderContentType, contentType);
    host::MultipartFormLimits limits;
    // Without the limit service the parser gets the limits as default-constructed.
    if (auto* uploadLimit = core::queryService<host::IUploadLimitService>())
        limits.maxFileBytes = uploadLimit->getUploadLimit();
    host::MultipartFormData form;
    parser->parse(form, body, contentType, limits);
    return form;
}

}  // namespace zorvcore
