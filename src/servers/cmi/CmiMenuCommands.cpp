/*
 * Serves two plain GETs: the server methods of one module, and the function panel rendered to
 * text. The first turns the module identifier of the query into a reference, checks that the
 * metadata holds such an object and only then asks the command service for the methods. The second
 * passes the options and the desk flag to the panel service and wraps its text in an XML string.
 * Required services are fetched before the answer starts, so a missing one fails the request
 * instead of cutting off a body.
 */
#include "servers/cmi/CmiMenuCommands.h"

#include "answers/NamespacePaths.h"
#include "answers/PlatformObjects.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "host/CommandInterface.h"
#include "servers/cmi/CmiRequest.h"
#include "servers/shared/ModuleRequest.h"

namespace zorvcore {

namespace {

// A GET without further segments (405 for another method, 404 with a segment).
void requirePlainGet(PathSegmentIterator& path, host::IHttpRequest* request) {
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    if (path.next()) throw PontrelException(PontrelException::kNotFound, request);
}

}  // namespace

void CmiMenuCommands::srvMethods(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requirePlainGet(path, request);
    const core::ParamMap& query = request->getQueryParameters();
    WString moduleId, moduleName;
    // Both parameters are required, yet a missing one answers 204 and not 400, the same as a
    // module that is not found.
    if (!query.get(u"moduleId", moduleId) || !query.get(u"moduleName", moduleName))
        return startAnswer(context, 204, nullptr, &CmiRequest::immutablePolicy());

    // A text the resolver does not take leaves the reference naming no
    // module, which the locator then finds nothing for.
    host::MethodRef ref;
    if (auto resolver = getModuleIdResolver()) resolver->parseModuleRef(moduleId, ref);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    auto* locator = core::queryService<host::IMetadataObjectLocator>();
    // The locator's result is compared with zero as the sign of nothing found. Without this check
    // the command service would be asked about a reference that the metadata does not hold.
    if (!locator || locator->findObject(infoBase->getMetadataRoot().get(), ref.firstId, ref.secondId) == 0)
        return startAnswer(context, 204, nullptr, &CmiRequest::immutablePolicy());

    auto service = core::createObject<host::ICmiCommandService>(host::ICmiCommandService::clsid);
    if (!service) throwAssertionFailure("cmiCommandService != nullptr");
    std::vector<host::MethodDef> definitions;
    // The reference selects the object, and the name from the query goes along with it unchecked
    // by the lookup above.
    service->listModuleMethodDefs(infoBase, ref, moduleName, definitions);

    auto serializer = ModuleRequest::modulesSerializer(*callSerializers(context));
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kModules, u"MethodDefs", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer->writeServerMethodDefs(infoBaseSerializer(context).get(), document.writer(),
                                          document.serialization(), definitions);
    });
}

void CmiMenuCommands::funcPanel(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requirePlainGet(path, request);
    const core::ParamMap& query = request->getQueryParameters();
    host::CmiOptions options;
    // The result is not tested: options are optional here, and a query without them still gets a
    // panel.
    CmiRequest::cmiSerializer(*callSerializers(context))->readOptionsRequest(query, options);
    WString desk;
    // Case is ignored, so desk=TRUE sets the flag; desk=1 or an absent parameter leaves it false.
    const bool onDesk = query.get(u"desk", desk) && core::compareNoCase(std::u16string_view(desk), u"true") == 0;

    WString text;
    auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext());
    auto* panel = core::queryService<host::ICmiFuncPanelService>();
    if (!panel) throwAssertionFailure("cmiFuncPanelService != nullptr");
    // The interface may be null and is passed on as it is, so the panel service has to cope with
    // an infobase that has none. The answer is 200 in either case.
    panel->renderPanel(text, commandInterface.get(), options, onDesk);
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kXmlSchema, u"string", [&](ResponseDocument& document, host::ICallSerializers&) {
        document.writer()->writeText(text);
    });
}

}  // namespace zorvcore
