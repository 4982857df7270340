/*
 * Takes an uploaded external object from a POST request to a connected object and answers 201 with
 * its address. The path segment selects the kind, the user's right to it is checked, and the
 * form's file is then connected through the platform. An unknown kind gives 404 and an unusable
 * form 400, while platform failures on the way are turned into 403 with their cause attached.
 */
#include "servers/root/ExtMDCommand.h"

#include "answers/ResponsePreparation.h"
#include "core/Params.h"
#include "errors/PontrelException.h"
#include "host/Http.h"
#include "module/ZorvModule.h"
#include "servers/root/ExternalObjects.h"
#include "servers/root/RootCommandSupport.h"
#include "servers/shared/UploadRequest.h"

namespace zorvcore {
namespace {

// The location percent-encoded segment by segment, so that its "/" stay.
core::WString encodeLocation(std::u16string_view location) {
    core::WString encoded;
    // Passing the whole text to url_encode would put the slashes through it too. Empty segments
    // are kept, so "/a/b" yields an empty piece, then "a" and "b", with both slashes in place.
    while (true) {
        const auto slash = location.find(u'/');
        encoded += core::url_encode(location.substr(0, slash));
        if (slash == location.npos) break;
        encoded += u'/';
        location.remove_prefix(slash + 1);
    }
    return encoded;
}

}  // namespace

void ExtMDCommand::extmd(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    const core::WString segment(path.segment());
    requireMethod(context, {host::kMethodPost});
    requireSession(context);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // The kind is looked up only after the session check, so an unknown name gets its 404 only
    // once that check has passed.
    const ExternalObjectKindInfo* kind = findExternalObjectKind(segment);
    if (!kind) throw PontrelException(PontrelException::kNotFound, request);

    try {
        // The right is checked before the form is read, so a refused user's upload is not
        // processed.
        requireExternalObjectRight(context, infoBase, *kind);
        host::MultipartFormData form;
        if (!readUploadForm(context, form)) throw PontrelException(PontrelException::kBadRequest, request);
        const auto part = form.files.find(u"file");
        if (part == form.files.end() || !part->second.file)
            throw PontrelException(PontrelException::kBadRequest, request);
        const auto connection = connectExternalObject(infoBase, *kind, part->second);
        if (!connection) throwAssertionFailure("connection != nullptr");

        host::IHttpResponse* response = context->getResponse();
        response->setStatus(201);
        prepareResponse(request, response, nullptr, nullptr);
        // With request path P, type name T, object name N and version V the location is "P/T.N/V".
        const core::WString location = request->getPath() + u"/" +
                                       externalObjectTypeName(connection.get(), processLanguageIndex()) + u"." +
                                       connection->getName() + u"/" +
                                       host::objectVersionToString(connection->getVersion());
        response->setHeaderValueById(host::kHeaderLocation, encodeLocation(location));
    } catch (const core::InteractiveSecurityException&) {
        throw;
    } catch (const core::ContextException& e) {
        throw PontrelException(PontrelException::kForbidden, request, core::WString(), e.exceptionObject());
    } catch (const backend::ExtMDException& e) {
        throw PontrelException(PontrelException::kForbidden, request, core::WString(), e.exceptionObject());
    }
}

}  // namespace zorvcore
