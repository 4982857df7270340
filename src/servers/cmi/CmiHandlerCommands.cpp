/*
 * Looks up the handlers of commands in the infobase's command interface and writes them as XML.
 * One handler is found by identifier or name; the extended form takes an identifier only and adds
 * module method definitions and, for a given navigation point, its texts; the list form reads
 * identifiers from a POST body. Each command checks the request first, then gathers its data, and
 * starts the answer only after that, because the status is fixed from then on. A handler that is
 * not found, or an infobase without a command interface, gives 204 rather than an error.
 */
#include "servers/cmi/CmiHandlerCommands.h"

#include <string_view>

#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "host/CommandInterface.h"
#include "servers/cmi/CmiRequest.h"
#include "servers/shared/ClientMethodDefinitions.h"
#include "servers/shared/ModuleRequest.h"

namespace zorvcore {

namespace {

// The one further segment of a handler command (404 without it or with a second one).
WString onlySegment(PathSegmentIterator& path, host::IHttpRequest* request) {
    // The iterator has to be advanced before segmentText can be read. The second call to next is
    // there to detect a surplus segment, so the text is copied out before it.
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    WString text = path.segmentText();
    if (path.next()) throw PontrelException(PontrelException::kNotFound, request);
    return text;
}

void requireGet(host::IHttpRequest* request) {
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
}

// The clients that run in a browser or on a device: their method
// definitions come from the client support rather than from module texts.
bool isWebClient(host::IInfoBaseContext* infoBase) {
    WString name;
    infoBase->getClientApplicationName(name);
    // The comparison ignores case, so "webclient" matches as well, but it is on the whole name:
    // "WebClient2" does not match.
    for (std::u16string_view web : {u"WebClient", u"MobileClient", u"AnalyticsSystemClient"})
        if (core::compareNoCase(std::u16string_view(name), web) == 0) return true;
    return false;
}

core::ComPtr<host::ICmiCommandService> commandService() {
    auto service = core::createObject<host::ICmiCommandService>(host::ICmiCommandService::clsid);
    if (!service) throwAssertionFailure("cmiCommandService != nullptr");
    return service;
}

// The client-callable methods of every handler entry that names a module;
// nothing when the infobase describes no metadata.
void resolveModuleMethodDefs(host::IInfoBaseContext* infoBase, host::IHttpRequest* request,
                             host::ICallSerializers& serializers, host::HandlerInfoExData& data) {
    // This returns before the resize, so without metadata the modules list stays as the lookup
    // left it.
    if (!infoBase->getMetadataRoot()) return;
    const std::vector<host::HandlerEntry>& entries = data.handler.entries;
    // Modules run parallel to the handler entries: the definitions at index i belong to entry i.
    // With entries A, none, B the list has three items and the middle one stays without methods;
    // dropping it would shift B's methods to the wrong entry.
    data.modules.resize(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].ref.namesNoModule()) continue;
        auto serializer = ModuleRequest::modulesSerializer(serializers);
        ClientMethodDefinitions::Digest digest{};
        std::vector<host::MethodDef> definitions;
        // Only the definitions are carried over. The digest and the vector are made anew for each
        // entry, so nothing from one module runs into the next.
        ClientMethodDefinitions::collectClientMethodDefs(digest, infoBase, request, *serializer, entries[index].ref,
                                                         true, definitions);
        data.modules[index].methods = definitions;
    }
}

// The module text and server methods of each handler entry, for the other clients.
void listModuleMethodDefs(zorv::IRequestContext* context, host::HandlerInfoExData& data) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const std::vector<host::HandlerEntry>& entries = data.handler.entries;
    // The same index pairing as for web clients, but here no entry is skipped: one that names no
    // module is passed on to both calls too.
    data.modules.resize(entries.size());
    auto target = callTarget(context);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        host::ModuleMethodDefs& module = data.modules[index];
        target->getModuleText(module.text, infoBase, entries[index].ref, 0);
        commandService()->listModuleMethodDefs(infoBase, entries[index].ref, WString(), module.methods);
    }
}

// The point's text and its presentations as the temporary storage knows them.
void addPointText(host::ICommandInterface& commandInterface, const host::NavigationPointRef& point,
                  host::HandlerInfoExData& data) {
    // An empty text ends the work here, and both presentations are then left untouched.
    commandInterface.getPointText(data.pointText, point, true);
    if (data.pointText.empty()) return;
    host::AddressPresentation presentation;
    if (requiredService<host::ITempStorageService>().lookupPresentation(data.pointText, presentation)) {
        data.presentation1 = presentation.first;
        data.presentation2 = presentation.second;
    } else {
        // A text unknown to the temporary storage serves as its own presentation, so a non-empty
        // point text always comes with both values assigned.
        data.presentation1 = data.pointText;
        data.presentation2 = data.pointText;
    }
}

}  // namespace

void CmiHandlerCommands::handler(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    // The method is checked before the path, so a POST with a wrong path answers 405 and not 404.
    requireGet(request);
    const WString text = onlySegment(path, request);
    auto serializer = CmiRequest::cmiSerializer(*callSerializers(context));
    host::HandlerInfoData info;
    bool found = false;
    if (auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext())) {
        host::CompositeID id;
        // The form of the segment picks the lookup: a text that parses as a composite identifier
        // is searched by identifier only, with no second try by name when that finds nothing.
        found = host::parseCompositeIdText(text, id) ? commandInterface->findHandlerById(id, info)
                                                     : commandInterface->findHandlerByName(text, info);
    }
    // The miss carries the same cache policy as a hit, so a client may keep the 204 as long as it
    // would keep a handler.
    if (!found) return startAnswer(context, 204, nullptr, &CmiRequest::immutablePolicy());
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kCmi, u"HandlerInfo", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer->writeHandlerInfo(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                     info);
    });
}

void CmiHandlerCommands::handlerEx(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireGet(request);
    // The identifier comes with '_' for ':', which a path segment may not carry unencoded.
    WString text = onlySegment(path, request);
    // Every underscore is replaced, so a_b_c is parsed as a:b:c. Names could not survive this,
    // which is why a text that is no identifier answers 400 here instead of being looked up by
    // name.
    for (char16_t& c : text)
        if (c == u'_') c = u':';
    host::CompositeID id;
    if (!host::parseCompositeIdText(text, id)) throw PontrelException(PontrelException::kBadRequest, request);

    auto serializers = callSerializers(context);
    auto serializer = CmiRequest::cmiSerializer(*serializers);
    host::NavigationPointRef point;
    WString pointText;
    // An absent np is fine and leaves the point empty, which later skips the point texts. An np
    // that is present but does not parse answers 404, before any handler is searched.
    if (request->getQueryParameters().get(u"np", pointText) && !serializer->parsePointRef(pointText, point))
        throw PontrelException(PontrelException::kNotFound, request);

    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const bool webClient = isWebClient(infoBase);
    host::HandlerInfoExData data;
    auto commandInterface = CmiRequest::commandInterface(infoBase);
    // The order of the two conditions matters: the interface is tested before it is used. The
    // definitions below are also gathered only for a handler that was found, since they are built
    // from its entries.
    if (!commandInterface || !commandInterface->findHandlerById(id, data.handler))
        return startAnswer(context, 204, nullptr, &CmiRequest::immutablePolicy());
    // Definitions are collected only when the handler comes without its own. Both helpers resize
    // and fill data.modules, so running one regardless would overwrite what the lookup supplied.
    if (data.handler.moduleDefsGiven == 0) {
        if (webClient) resolveModuleMethodDefs(infoBase, request, *serializers, data);
        else listModuleMethodDefs(context, data);
    }
    // The interface is known to be non-null here, because the 204 above has already returned
    // otherwise.
    if (!point.empty()) addPointText(*commandInterface, point, data);

    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kCmi, u"HandlerInfo", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer->writeHandlerInfoEx(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                       data);
    });
}

void CmiHandlerCommands::handlersInfos(PathSegmentIterator&, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodPost) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, request);
    auto serializer = CmiRequest::cmiSerializer(*callSerializers(context));
    // The reading context is built on the same reader that is passed to readHandlerIds, so both
    // must outlive that call.
    KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader.get(),
                                     serializationParent(context).get());
    std::vector<host::CompositeID> ids;
    serializer->readHandlerIds(infoBaseSerializer(context).get(), reader.get(), &reading, ids);

    std::vector<host::HandlerInfoItem> items;
    items.reserve(ids.size());
    // One item is made for each identifier in the order of the request, repeats included:
    // identifiers A, B, A give three items. Each starts with an empty info for fillHandlerInfos to
    // complete.
    for (const host::CompositeID& id : ids) items.push_back(host::HandlerInfoItem{id, {}});
    auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext());
    if (commandInterface) commandInterface->fillHandlerInfos(items);
    // Without a command interface the status is 204 and the next line returns, so no body follows
    // it. An empty list of identifiers still answers 200 with an empty vector.
    startAnswer(context, commandInterface ? 200 : 204, nullptr, &CmiRequest::immutableListPolicy());
    if (!commandInterface) return;
    writeDocument(context, namespaces::kCmi, u"HandlersInfosVector",
                  [&](ResponseDocument& document, host::ICallSerializers&) {
                      serializer->writeHandlerInfos(infoBaseSerializer(context).get(), document.writer(),
                                                    document.serialization(), items);
                  });
}

}  // namespace zorvcore
