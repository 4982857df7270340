/*
 * Translates between navigation points and their texts, and lists the interface's shortcuts. A
 * path without further segments gives the start point; otherwise the rest of the path is tried as
 * a point reference first and taken as a text if it does not parse. The answer's type follows from
 * that: a string for a reference, a NavigationPoint for a text or the start. Without a command
 * interface the commands still answer 200, with an empty value.
 */
#include "servers/cmi/CmiPointCommands.h"

#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "host/CommandInterface.h"
#include "servers/cmi/CmiRequest.h"

namespace zorvcore {

namespace {

// Shared by the start point and the search by text. It starts the answer itself, so callers must
// finish their lookups first and must not start one of their own.
void writeNavigationPoint(zorv::IRequestContext* context, host::ICmiSerializer& serializer,
                          const host::NavigationPointRef& point) {
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kCore, u"NavigationPoint", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer.writeNavigationPoint(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                        point);
    });
}

}  // namespace

void CmiPointCommands::point(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    auto serializer = CmiRequest::cmiSerializer(*callSerializers(context));
    auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext());
    if (!path.next()) {
        host::NavigationPointRef start;
        if (commandInterface) commandInterface->getStartPoint(start);
        // Without a command interface the start point is written as an empty reference, not
        // answered with 204.
        return writeNavigationPoint(context, *serializer, start);
    }
    // The rest of the path is a point reference (answered with its text) or a
    // point's text (answered with the point).
    const WString text(path.rest());
    const bool useFO = CmiRequest::useFO(request);
    host::NavigationPointRef point;
    // The parse decides the direction, so a text that happens to have the form of a reference is
    // never searched for as a text.
    if (serializer->parsePointRef(text, point)) {
        WString pointText;
        // The useFO flag matters only in this direction; the search by text below does not take
        // it.
        if (commandInterface) commandInterface->getPointText(pointText, point, useFO);
        startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
        writeDocument(context, namespaces::kXmlSchema, u"string", [&](ResponseDocument& document, host::ICallSerializers&) {
            document.writer()->writeText(pointText);
        });
        return;
    }
    // A separate reference is used because the failed parse above was given point to fill, and
    // nothing here ensures that it stayed empty.
    host::NavigationPointRef found;
    if (commandInterface) commandInterface->findPointByText(found, text);
    writeNavigationPoint(context, *serializer, found);
}

void CmiPointCommands::shortcuts(PathSegmentIterator&, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    auto serializer = CmiRequest::cmiSerializer(*callSerializers(context));
    std::vector<host::ShortcutInfo> shortcuts;
    // The list stays empty without a command interface, and an empty vector is written with 200.
    if (auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext()))
        commandInterface->listShortcuts(shortcuts);
    startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    writeDocument(context, namespaces::kCmi, u"CommansShortCutInfoVector",
                  [&](ResponseDocument& document, host::ICallSerializers&) {
                      serializer->writeShortcuts(infoBaseSerializer(context).get(), document.writer(),
                                                 document.serialization(), shortcuts);
                  });
}

}  // namespace zorvcore
