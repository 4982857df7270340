/*
 * Takes an uploaded file out of a multipart request and answers with the outcome of storing it.
 * The form is parsed first, the file part is then wrapped as a binary data value, and the result
 * code of the part store picks the answer.
 */
#include "servers/shared/UploadRequest.h"

#include "answers/ResponsePreparation.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/Files.h"
#include "module/ZorvModule.h"
#include "servers/shared/FileParts.h"
#include "servers/shared/HtmlText.h"

namespace zorvcore {

bool readUploadForm(zorv::IRequestContext* context, host::MultipartFormData& form) {
    host::IHttpRequest* request = context->getRequest();
    auto body = request->getBody();
    if (!body) return false;
    auto* parser = host::getMultipartFormParser();
    if (!parser) throwAssertionFailure("multipartFormParser != nullptr");
    host::MultipartFormLimits limits;
    // Without the limit service the default limits of the structure apply.
    if (auto* service = core::queryService<host::IUploadLimitService>()) limits.maxFileBytes = service->getUploadLimit();
    core::NString contentType;
    request->getHeaderById(host::kHeaderContentType, contentType);
    parser->parse(form, body.get(), contentType, limits);
    return true;
}

core::ComPtr<core::IUnknown> uploadedFile(const host::MultipartFormData& form) {
    const auto file = form.files.find(u"file");
    // A missing field and a field without a file both give null.
    if (file == form.files.end() || !file->second.file) return nullptr;
    return core::ComPtr<core::IUnknown>(core::create_binary_data_val(file->second.file.get()));
}

void answerFilePartsResult(zorv::IRequestContext* context, std::int32_t result, const core::WString& address) {
    host::IHttpResponse* response = context->getResponse();
    // A kept part is answered with 200 and no body, as there is no address to report yet.
    if (result == kFilePartsKept) {
        response->setStatus(200);
        return;
    }
    if (result != kFilePartsStored) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
    response->setStatus(200);
    // The body goes out as HTML, so markup characters in the address must be escaped to arrive as
    // text.
    writeTextBody(response, escapeHtmlText(address), u"text/html");
}

}  // namespace zorvcore
