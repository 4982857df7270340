/*
 * Answers the start-up data of the main window and the later interface updates. Both commands
 * accept GET only and take most of their content from fillCmiStartUpData, but they differ in
 * caching: the start data is either kept under the immutable policy or validated by an entity tag,
 * while an update is sent with the no-store policy. The tag is a digest of the interface state and
 * the settings text, computed before any start-up data is gathered, so a matching client costs no
 * filling. The start flag is read separately by readStartFlag and passed in by the caller.
 */
#include "servers/cmi/CmiStartDataCommands.h"

#include "answers/HexDigest.h"
#include "answers/NamespacePaths.h"
#include "answers/PlatformObjects.h"
#include "answers/ResponseDocument.h"
#include "answers/TextUtilities.h"
#include "errors/PontrelException.h"
#include "servers/cmi/CmiRequest.h"
#include "servers/cmi/CmiStartUpData.h"
#include "servers/cmi/CmiStateDigest.h"

namespace zorvcore {

namespace {

// Bits of the start page's options that its entity tag is computed for.
constexpr std::uint32_t kStartTagFlags = 7;

// Turns a missing calculator into an internal failure here, so callers can dereference the result
// without a check.
core::ComPtr<host::IHashCalculator> requiredHashCalculator() {
    auto hash = createHashCalculator();
    if (!hash) throwAssertionFailure("hashCalculator != nullptr");
    return hash;
}

void requireGet(zorv::IRequestContext* context) {
    if (context->getRequest()->getMethod() != host::kMethodGet)
        throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
}

// The entity tag of the start-up data: the state digest and the settings
// text of the start page's options.
WString startDataTag(zorv::IRequestContext* context, host::ICommandInterface* commandInterface) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    auto target = callTarget(context);
    auto hash = requiredHashCalculator();
    ContextInfoRecord record;
    infoBase->getContextInfo(record);
    // The state digest is fed first and the settings text last, into the same calculator. The
    // order is part of the tag: swapping the two would change the tags and make the copies that
    // clients hold miss once.
    computeCmiStateDigest(infoBase, target.get(), record, *hash);

    host::NavigationPointRef start;
    // Without a command interface the start point stays as constructed, and a tag is still
    // produced from the rest.
    if (commandInterface) commandInterface->getStartPoint(start);
    host::CmiOptions options;
    {
        auto service = getCmiStartDataService();
        service->fillOptions(options, start, CmiRequest::interfaceVariant());
    }
    // Set after fillOptions, so the three low bits are on whatever the service chose: flags 8
    // become 15, and flags 5 become 7.
    options.flags |= kStartTagFlags;
    hash->addText(getCmiSettingsText(infoBase, options));
    return digestToHex(hash->getDigest());
}

}  // namespace

std::uint8_t CmiStartDataCommands::readStartFlag(zorv::IRequestContext* context) {
    auto serializers = callSerializers(context);
    auto serializer = CmiRequest::cmiSerializer(*serializers);
    std::uint8_t flag = 0;
    std::uint8_t read = 0;
    // The serializer writes into a separate variable, so when it returns false the result stays 0
    // whatever it left there.
    if (serializer->readStartFlag(context->getRequest()->getQueryParameters(), read)) flag = read;
    return flag;
}

void CmiStartDataCommands::cmiStartData(zorv::IRequestContext* context, std::uint8_t startFlag) {
    requireGet(context);
    host::IHttpRequest* request = context->getRequest();
    auto commandInterface = CmiRequest::commandInterface(context->getInfoBaseContext());

    // With `sysver` the answer is kept for the configuration's version; without it, validated by tag.
    if (!request->getQueryParameters().has(u"sysver")) {
        const WString tag = startDataTag(context, commandInterface.get());
        // The header value is compared without its quotes, because the tag is the bare hex digest.
        // On a match the 304 goes out with the same tag and policy as a 200 would, and the method
        // returns before filling or writing a document.
        if (unquoteString(request->getIfNoneMatch()) == tag)
            return startAnswer(context, 304, &tag, &CmiRequest::revalidatePolicy());
        startAnswer(context, 200, &tag, &CmiRequest::revalidatePolicy());
    } else {
        // No tag is computed or sent on this path, which saves the digest work.
        startAnswer(context, 200, nullptr, &CmiRequest::immutablePolicy());
    }

    host::ClientCmiStartUpData data;
    fillCmiStartUpData(commandInterface.get(), data, startFlag);
    writeDocument(context, namespaces::kCmi, u"ClientCMIStartUpDataType", [&](auto& document, auto& serializers) {
        CmiRequest::cmiSerializer(serializers)->writeStartUpData(document.factory(), document.writer(),
                                                                 document.serialization(), data);
    });
}

// Everything is gathered before startAnswer, so an exception from the command interface leaves
// while no 200 has been started. A missing command interface is tolerated: the start point,
// start-up data and point text stay as made.
void CmiStartDataCommands::cmiUpdateInterface(zorv::IRequestContext* context, std::uint8_t startFlag) {
    requireGet(context);
    host::IHttpRequest* request = context->getRequest();
    const core::ParamMap& query = request->getQueryParameters();
    auto serializers = callSerializers(context);
    auto serializer = CmiRequest::cmiSerializer(*serializers);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();

    host::CmiUpdateInterfaceData data;
    auto commandInterface = CmiRequest::commandInterface(infoBase);
    if (auto state = core::query<host::IInterfaceState>(infoBase->getInterfaceState().get()))
        data.interfaceState = state->getId();
    if (commandInterface) commandInterface->getStartPoint(data.startPoint);
    fillCmiStartUpData(commandInterface.get(), data.startUpData, startFlag);

    // A value that is no point reference asks for no text.
    host::NavigationPointRef point;
    WString pointText;
    // A value that fails to parse resets the point, so nothing half-parsed reaches the lookup; the
    // emptiness check below then skips it.
    if (query.get(u"np", pointText) && !serializer->parsePointRef(pointText, point)) point = {};
    if (!point.empty() && commandInterface) {
        try {
            commandInterface->getPointText(data.pointText, point, true);
        } catch (const host::CMIException& e) {
            // Code 2: the point has no text to show; the interface is answered without one.
            if (e.code() != 2) throw;
            // Drops anything the call may have put into the text before it threw.
            data.pointText.clear();
        }
    }

    startAnswer(context, 200, nullptr, &CmiRequest::noStorePolicy());
    writeDocument(context, namespaces::kCmi, u"ClientCMIUpdateInterfaceDataType", [&](auto& document, auto&) {
        serializer->writeUpdateInterfaceData(document.factory(), document.writer(), document.serialization(), data);
    });
}

}  // namespace zorvcore
