/*
 * Answers requests about interface commands: command describes or runs a single one, path lists
 * those of a navigation point, and url looks one up by address. Each handler checks the path, the
 * method and any identifier before it starts the answer, so a refusal leaves as an exception while
 * no status has been set. Lookups go through the command interface, runs through the command
 * service, and the serializers write the results into the response document.
 */
#include "servers/cmi/CmiCommandCommands.h"

#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "host/CommandInterface.h"
#include "servers/cmi/CmiRequest.h"
#include "servers/shared/ModuleRequest.h"

namespace zorvcore {

namespace {

// The command's metadata object when the user may use it; null otherwise.
core::ComPtr<host::ICommandMetadata> usableCommand(host::IInfoBaseContext* infoBase, const host::CompositeID& id) {
    // Each step needs the one before it, and each failure gives null. The caller turns null into
    // 404, so a command that does not exist and one the user may not use look the same to the
    // client.
    auto root = infoBase->getMetadataRoot();
    if (!root) return nullptr;
    auto view = ModuleRequest::metadataViews().getMetadataView(root.get());
    if (!view) return nullptr;
    // The query also drops an object that was found but is not a command.
    auto command = core::query<host::ICommandMetadata>(view->findObject(core::Guid{}, id.objectId).get());
    if (!command) return nullptr;
    // Missing access rights count as no right, so the command is withheld rather than allowed.
    auto rights = infoBase->getAccessRights();
    if (!rights || !rights->hasRight(command->getKey().get(), host::kCommandUseRight, true, core::Guid{}, 0))
        return nullptr;
    return command;
}

core::ComPtr<host::ICmiCommandService> commandService() {
    // A new service object is created for each call; failing to get one is treated as a broken
    // precondition, not as the client's error.
    auto service = core::createObject<host::ICmiCommandService>(host::ICmiCommandService::clsid);
    if (!service) throwAssertionFailure("cmiCommandService != nullptr");
    return service;
}

// GET: the command by its identifier, or by its name when the text is no identifier.
void describeCommand(const WString& text, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    auto serializer = CmiRequest::cmiSerializer(*callSerializers(context));
    host::CommandInfoData info;
    const bool useFO = CmiRequest::useFO(request);
    // Stays false when there is no command interface, which then gives the same 204 as an unknown
    // command.
    bool found = false;
    if (auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext())) {
        host::CompositeID id;
        // The form of the text alone picks the lookup: once it parses as an identifier, a miss is
        // not tried again as a name.
        if (host::parseCompositeIdText(text, id))
            found = commandInterface->findCommandById(id, host::Value(), useFO, 0, 0, 3, info);
        else
            found = commandInterface->findCommandByName(text, info, useFO, 1, CmiRequest::interfaceVariant());
    }
    // An unknown command is answered with 204, not 404, and under the same policy object as a
    // found one.
    if (!found) return startAnswer(context, 204, nullptr, &CmiRequest::immutablePolicy());
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kCmi, u"CommandInfo", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer->writeCommandInfo(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                     info);
    });
}

// POST: runs the command's server method with the call the body holds.
void runCommand(const WString& text, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    host::CompositeID id;
    // Unlike GET, running a command accepts only an identifier; a name ends here with 404.
    if (!host::parseCompositeIdText(text, id)) throw PontrelException(PontrelException::kNotFound, request);
    // The right to use the command is settled before the body is opened, so a refused request is
    // never parsed.
    if (!usableCommand(infoBase, id)) throw PontrelException(PontrelException::kNotFound, request);

    auto serializers = callSerializers(context);
    auto serializer = ModuleRequest::modulesSerializer(*serializers);
    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, request);
    KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader.get(),
                                     serializationParent(context).get());
    // The same record serves both directions: it is read from the body, passed to the run, and
    // then written into the answer.
    host::MethodCallRecord call;
    serializer->readMethodCall(infoBaseSerializer(context).get(), reader.get(), &reading, call);

    // Handed to the run empty and afterwards to the serializer, which needs it beside the call to
    // write the answer.
    host::MethodDef definition;
    commandService()->runCommand(infoBase, id, call, definition);

    // Started only after the run has returned, so an exception thrown by the command does not meet
    // an answer already begun with 200.
    startAnswer(context, 200);
    writeDocument(context, namespaces::kModules, u"MethodCall", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer->writeMethodCallAnswer(infoBaseSerializer(context).get(), document.writer(),
                                          document.serialization(), definition, call);
    });
}

}  // namespace

void CmiCommandCommands::command(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    // The segments come before the method: exactly one, the command's identifier or name.
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    // Taken before the next step, because the check for a second segment moves the iterator on.
    const WString text = path.segmentText();
    if (path.next()) throw PontrelException(PontrelException::kNotFound, request);
    // As the path was checked first, a wrong path with an unsupported method gives 404, not 405.
    switch (request->getMethod()) {
    case host::kMethodGet:
        return describeCommand(text, context);
    case host::kMethodPost:
        return runCommand(text, context);
    default:
        throw PontrelException(PontrelException::kMethodNotAllowed, request);
    }
}

void CmiCommandCommands::path(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    // The point is the rest of the path after "path", its leading '/' included.
    const WString text(path.remainder());
    // Needed this early because the serializer also parses the point; the same object later writes
    // the list.
    auto serializer = CmiRequest::cmiSerializer(*callSerializers(context));
    host::NavigationPointRef point;
    if (!serializer->parsePointRef(text, point)) throw PontrelException(PontrelException::kNotFound, request);
    const bool useFO = CmiRequest::useFO(request);
    // Stays empty when there is no command interface; the answer is then still 200 with an empty
    // list, while a point that does not parse gives 404.
    std::vector<host::CommandInfoData> commands;
    if (auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext()))
        commandInterface->listPointCommands(point, commands, useFO);
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    // The list is a document of its own: no frame around it.
    ResponseDocument document(context);
    serializer->writeCommandList(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                 commands);
    // The document was opened by hand here, so it must be closed by hand too; the other handlers
    // leave that to writeDocument.
    document.close();
}

void CmiCommandCommands::url(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    // The address is the rest of the path from its first segment on, further segments included.
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    // Read only after the step onto the first segment, which also makes sure that there is an
    // address at all.
    const WString address(path.rest());
    auto serializer = CmiRequest::cmiSerializer(*callSerializers(context));
    // Without a command interface this record is written just as constructed, with status 200,
    // where describeCommand would answer 204.
    host::CommandInfoData info;
    if (auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext()))
        commandInterface->findCommandByUrl(address, info);
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kCmi, u"CommandInfo", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer->writeCommandInfo(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                     info);
    });
}

}  // namespace zorvcore
