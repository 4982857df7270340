/*
 * Dispatches the commands of the form resource and answers form identifiers by path. The table
 * pairs a request method and a command name with a member function; each of these first demands a
 * session and then hands the context to the static function of the same name in one of the forms
 * command classes. The default handler leads to handlePath instead, which reads the path segments,
 * lets the call target build a composite id and writes its text into a response document. The
 * request's data travels in the context, as the class adds no fields.
 */
#include "servers/forms/PontrelLogFormServerImpl.h"

#include "answers/NamespacePaths.h"
#include "answers/PathSegmentIterator.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/shared/SessionRequirement.h"
#include "servers/forms/FormChoiceCommands.h"
#include "servers/forms/FormDescriptionCommands.h"
#include "servers/forms/FormElementCommands.h"
#include "servers/forms/FormIdService.h"
#include "servers/forms/FormOpeningCommands.h"
#include "servers/forms/FormRequest.h"
#include "servers/forms/FormStateCommands.h"
#include "servers/forms/FormattedDocumentPictureCommands.h"

namespace zorvcore {

// Forms are the application's: every command and the id path answer a session only (403).
ZORV_CLASS_RECORD(logFormServer, &CLSID_PontrelLogFormServerImpl, &createNotAggregatable<PontrelLogFormServerImpl>,
                  core::kClassKindUncounted)

const PontrelLogFormServerImpl::Entry PontrelLogFormServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"query", &PontrelLogFormServerImpl::query},
    {host::kMethodPost, 0, u"queryForms", &PontrelLogFormServerImpl::queryForms},
    {host::kMethodGet, 0, u"getModule", &PontrelLogFormServerImpl::getModule},
    {host::kMethodPost, 0, u"callWOContext", &PontrelLogFormServerImpl::callWOContext},
    {host::kMethodPost, 0, u"call", &PontrelLogFormServerImpl::call},
    {host::kMethodPost, 0, u"queryValuesList", &PontrelLogFormServerImpl::queryValuesList},
    {host::kMethodPost, 0, u"queryEnumValuesList", &PontrelLogFormServerImpl::queryEnumValuesList},
    {host::kMethodPost, 0, u"querySearchResult", &PontrelLogFormServerImpl::querySearchResult},
    {host::kMethodPost, 0, u"cancelQuerySearchResult", &PontrelLogFormServerImpl::cancelQuerySearchResult},
    {host::kMethodPost, 0, u"queryEnumSearchResult", &PontrelLogFormServerImpl::queryEnumSearchResult},
    {host::kMethodPost, 0, u"queryLayouter", &PontrelLogFormServerImpl::queryLayouter},
    {host::kMethodPost, 0, u"queryTypeRestriction", &PontrelLogFormServerImpl::queryTypeRestriction},
    {host::kMethodPost, 0, u"clearUserSettings", &PontrelLogFormServerImpl::clearUserSettings},
    {host::kMethodPost, 0, u"queryTRProperties", &PontrelLogFormServerImpl::queryTRProperties},
    {host::kMethodPost, 0, u"queryElementsPresentation", &PontrelLogFormServerImpl::queryElementsPresentation},
    {host::kMethodPost, 0, u"saveElementSettings", &PontrelLogFormServerImpl::saveElementSettings},
    {host::kMethodGet, 0, u"elements", &PontrelLogFormServerImpl::elements},
    {host::kMethodGet, 0, u"layouter", &PontrelLogFormServerImpl::layouter},
    {host::kMethodGet, 0, u"dataDescrWMethods", &PontrelLogFormServerImpl::dataDescrWMethods},
    {host::kMethodGet, 0, u"descriptions", &PontrelLogFormServerImpl::descriptions},
    {host::kMethodPost, 0, u"savingSettingsParams", &PontrelLogFormServerImpl::savingSettingsParams},
    {host::kMethodGet, 0, u"bpPointValuesList", &PontrelLogFormServerImpl::bpPointValuesList},
    {host::kMethodPost, 0, u"synchronize", &PontrelLogFormServerImpl::synchronize},
    {host::kMethodPost, 0, u"synchException", &PontrelLogFormServerImpl::synchException},
    {host::kMethodPost, 0, u"logFormElementMove", &PontrelLogFormServerImpl::logFormElementMove},
    {host::kMethodPost, 0, u"putFormattedDocumentPicture", &PontrelLogFormServerImpl::putFormattedDocumentPicture},
    {host::kMethodPost, 0, u"putFormattedDocumentPictureFile", &PontrelLogFormServerImpl::putFormattedDocumentPictureFile},
    {host::kMethodPost, 0, u"queryTypesAvailability", &PontrelLogFormServerImpl::queryTypesAvailability},
    {host::kMethodPost, 0, u"processFormsClose", &PontrelLogFormServerImpl::processFormsClose},
    {0, 0, nullptr, nullptr},
};

// No length goes with the table, which ends in an all-null row. A new command needs a row ahead of
// that one, a declaration in the header and a member here that begins with requireSession.
PontrelLogFormServerImpl::PontrelLogFormServerImpl() : CommandTableServer(kCommands) {}

// The table points straight at these members, so each must make the session check itself, and make
// it first: when it throws, the command class is not reached.
void PontrelLogFormServerImpl::query(zorv::IRequestContext* context) {
    requireSession(context);
    FormOpeningCommands::query(context);
}
void PontrelLogFormServerImpl::queryForms(zorv::IRequestContext* context) {
    requireSession(context);
    FormOpeningCommands::queryForms(context);
}
// The GET rows of the table are exactly the commands that go to FormDescriptionCommands; the other
// command classes are reached by POST.
void PontrelLogFormServerImpl::getModule(zorv::IRequestContext* context) {
    requireSession(context);
    FormDescriptionCommands::getModule(context);
}
// Has its own row and its own implementation beside call; the two share only the class that serves
// them.
void PontrelLogFormServerImpl::callWOContext(zorv::IRequestContext* context) {
    requireSession(context);
    FormOpeningCommands::callWOContext(context);
}
void PontrelLogFormServerImpl::call(zorv::IRequestContext* context) {
    requireSession(context);
    FormOpeningCommands::call(context);
}
void PontrelLogFormServerImpl::queryValuesList(zorv::IRequestContext* context) {
    requireSession(context);
    FormChoiceCommands::queryValuesList(context);
}
void PontrelLogFormServerImpl::queryEnumValuesList(zorv::IRequestContext* context) {
    requireSession(context);
    FormChoiceCommands::queryEnumValuesList(context);
}
void PontrelLogFormServerImpl::querySearchResult(zorv::IRequestContext* context) {
    requireSession(context);
    FormChoiceCommands::querySearchResult(context);
}
// Cancelling needs a session just as the search does, and goes to the same class as
// querySearchResult.
void PontrelLogFormServerImpl::cancelQuerySearchResult(zorv::IRequestContext* context) {
    requireSession(context);
    FormChoiceCommands::cancelQuerySearchResult(context);
}
void PontrelLogFormServerImpl::queryEnumSearchResult(zorv::IRequestContext* context) {
    requireSession(context);
    FormChoiceCommands::queryEnumSearchResult(context);
}
// Not the POST twin of layouter: this one is served by FormElementCommands, layouter by
// FormDescriptionCommands.
void PontrelLogFormServerImpl::queryLayouter(zorv::IRequestContext* context) {
    requireSession(context);
    FormElementCommands::queryLayouter(context);
}
void PontrelLogFormServerImpl::queryTypeRestriction(zorv::IRequestContext* context) {
    requireSession(context);
    FormElementCommands::queryTypeRestriction(context);
}
void PontrelLogFormServerImpl::clearUserSettings(zorv::IRequestContext* context) {
    requireSession(context);
    FormElementCommands::clearUserSettings(context);
}
void PontrelLogFormServerImpl::queryTRProperties(zorv::IRequestContext* context) {
    requireSession(context);
    FormElementCommands::queryTRProperties(context);
}
void PontrelLogFormServerImpl::queryElementsPresentation(zorv::IRequestContext* context) {
    requireSession(context);
    FormElementCommands::queryElementsPresentation(context);
}
// Goes to the element commands, while savingSettingsParams, close in name, goes to
// FormStateCommands.
void PontrelLogFormServerImpl::saveElementSettings(zorv::IRequestContext* context) {
    requireSession(context);
    FormElementCommands::saveElementSettings(context);
}
void PontrelLogFormServerImpl::elements(zorv::IRequestContext* context) {
    requireSession(context);
    FormDescriptionCommands::elements(context);
}
void PontrelLogFormServerImpl::layouter(zorv::IRequestContext* context) {
    requireSession(context);
    FormDescriptionCommands::layouter(context);
}
void PontrelLogFormServerImpl::dataDescrWMethods(zorv::IRequestContext* context) {
    requireSession(context);
    FormDescriptionCommands::dataDescrWMethods(context);
}
void PontrelLogFormServerImpl::descriptions(zorv::IRequestContext* context) {
    requireSession(context);
    FormDescriptionCommands::descriptions(context);
}
void PontrelLogFormServerImpl::savingSettingsParams(zorv::IRequestContext* context) {
    requireSession(context);
    FormStateCommands::savingSettingsParams(context);
}
// Despite its name this is no choice command: it is a GET answered by the description commands,
// unlike queryValuesList.
void PontrelLogFormServerImpl::bpPointValuesList(zorv::IRequestContext* context) {
    requireSession(context);
    FormDescriptionCommands::bpPointValuesList(context);
}
// Served by the element commands, whereas synchException goes to the state commands, so a change
// to one does not reach the other.
void PontrelLogFormServerImpl::synchronize(zorv::IRequestContext* context) {
    requireSession(context);
    FormElementCommands::synchronize(context);
}
void PontrelLogFormServerImpl::synchException(zorv::IRequestContext* context) {
    requireSession(context);
    FormStateCommands::synchException(context);
}
void PontrelLogFormServerImpl::logFormElementMove(zorv::IRequestContext* context) {
    requireSession(context);
    FormStateCommands::logFormElementMove(context);
}
// Its name is the beginning of the next command's name, so the two rows stay distinct only while
// names are compared whole.
void PontrelLogFormServerImpl::putFormattedDocumentPicture(zorv::IRequestContext* context) {
    requireSession(context);
    FormattedDocumentPictureCommands::putFormattedDocumentPicture(context);
}
void PontrelLogFormServerImpl::putFormattedDocumentPictureFile(zorv::IRequestContext* context) {
    requireSession(context);
    FormattedDocumentPictureCommands::putFormattedDocumentPictureFile(context);
}
void PontrelLogFormServerImpl::queryTypesAvailability(zorv::IRequestContext* context) {
    requireSession(context);
    FormStateCommands::queryTypesAvailability(context);
}
void PontrelLogFormServerImpl::processFormsClose(zorv::IRequestContext* context) {
    requireSession(context);
    FormStateCommands::processFormsClose(context);
}

// id/<name> or id/<uuid>/<number>: the composite id the call target makes
// of them, in the converter's text form; segments after those are not read.
void PontrelLogFormServerImpl::handlePath(zorv::IRequestContext* context) {
    // This path does not run through the command members, so it needs its own check, made before
    // the path is judged.
    requireSession(context);
    host::IHttpRequest* request = context->getRequest();
    // Kept in a local declared before the iterator, so that it outlives the iterator built on it.
    const WString path = context->getRelativePath();
    PathSegmentIterator segments(path);
    // The order of the two tests matters: segment() is read only once next() has found a segment.
    if (!segments.next() || core::compare(segments.segment(), std::u16string_view(u"id")) != 0)
        throw PontrelException(PontrelException::kNotFound, request);
    // A bare "id" names no form and is refused before the call target is fetched.
    if (!segments.next()) throw PontrelException(PontrelException::kNotFound, request);
    auto target = callTarget(context);
    host::CompositeID id;
    core::Guid uuid;
    // The second segment's own text picks the branch: a uuid must be followed by a number,
    // anything else is taken as a name. A name that parses as a uuid can therefore not be looked
    // up by name.
    if (core::from_string(segments.segment(), uuid)) {
        // A uuid without a number is not found; it is not retried as a name.
        if (!segments.next()) throw PontrelException(PontrelException::kNotFound, request);
        const std::u16string_view text = segments.segment();
        std::size_t consumed = 0;
        const long number = core::string_tol(text, &consumed);
        // The number must use up the whole segment: "12" consumes 2 of 2 characters and is
        // accepted, while "12a" leaves one over and is refused.
        if (consumed != text.size()) throw PontrelException(PontrelException::kNotFound, request);
        id = target->makeCompositeId(uuid, static_cast<std::int32_t>(number));
    } else {
        id = target->makeCompositeIdByName(segments.segmentText());
    }

    // Fetched before the answer starts, so that a missing converter fails as an assertion and not
    // in the middle of a 200 answer.
    auto converter = getFormIdService();
    if (!converter) throwAssertionFailure("formIdConverter != nullptr");
    // The steps that can refuse the path or fail to make the id lie above this call, so status 200
    // is given only once the id exists.
    startAnswer(context, 200, nullptr, &FormRequest::configurationPolicy());
    // The lambda captures id and converter by reference, so it has to run before this function
    // returns.
    writeDocument(context, namespaces::kDataCore, u"CompositeID",
                  [&](ResponseDocument& document, host::ICallSerializers&) {
                      // The id goes out as the converter's plain text, which is why the
                      // serializers parameter stays unnamed.
                      document.writer()->writeText(converter->formatFormId(id));
                  });
}

}  // namespace zorvcore
