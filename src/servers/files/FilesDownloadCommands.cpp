/*
 * Works out an address, fetches its files from the temporary storage as one value and copies that
 * value's bytes into the response. The address comes from the form's url field when a form can be
 * read, otherwise from the request line. The answer is started only after the fetch, so a file
 * error can still set the status.
 */
#include "servers/files/FilesDownloadCommands.h"

#include <limits>

#include "answers/CallDescriptionScope.h"
#include "answers/ResponseDocument.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "servers/files/FileAddressQuery.h"
#include "servers/shared/FileDownloadAnswer.h"
#include "servers/shared/UploadRequest.h"

namespace zorvcore {

void FilesDownloadCommands::GetFileEx(zorv::IRequestContext* context) {
    CallDescriptionScope description(serverCallDescriptions().createTermPair(terms::System, terms::GetFiles));
    host::IHttpRequest* request = context->getRequest();
    WString address;
    if (host::MultipartFormData form; readUploadForm(context, form)) {
        address = form.fields.value(u"url");
    } else {
        core::ParamMap others = request->getQueryParameters();
        if (others.has(u"cmd")) {
            // The cmd parameter selects the command and is no part of the address: path p with
            // cmd=x&v=1 gives p?v=1, and with cmd alone just p.
            others.remove(u"cmd");
            address = context->getRelativePath();
            const WString query = reencodedQueryText(others);
            if (!query.empty()) address += u"?" + query;
        } else {
            address = request->getUrl();
        }
    }
    core::ComPtr<core::IUnknown> value;
    try {
        requiredService<host::ITempStorageService>().getFiles(value, context->getInfoBaseContext(), address, 1);
    } catch (const core::FileException& e) {
        throw PontrelException(mapFileErrorToStatus(e.errorKind()), request, {}, e.exceptionObject());
    }
    startAnswer(context, host::kStatusOk);
    host::IHttpResponse* response = context->getResponse();
    response->setContentType(u"application/octet-stream", WString());
    // The largest 64-bit count as the limit means the copy is in effect bounded by the stream's
    // own end.
    copyStreamBytes(value.get(), response->getBodyStream().get(), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace zorvcore
