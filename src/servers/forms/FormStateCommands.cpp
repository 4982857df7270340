/*
 * Reads a client's notice or question about its forms, passes it to the call target or the managed
 * application, and answers. The two notices, saved settings and closed forms, go to the call
 * target and get a bare status 200. The other three commands go to the managed application and
 * write a document from its result. In each command the body is read completely before anything is
 * changed, so an unreadable body has no effect on the forms.
 */
#include "servers/forms/FormStateCommands.h"

#include <vector>

#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "servers/forms/FormBody.h"
#include "servers/forms/FormRequest.h"
#include "servers/shared/ContextObjectResolver.h"

namespace zorvcore {
namespace {

// The answer of a notice: status 200, neither prepared nor with a body.
void acknowledge(zorv::IRequestContext* context) { context->getResponse()->setStatus(200); }

// The fallback stands in only when queryParameter reports no value. A request without "to", for
// example, moves the element to "MainElement".
WString queryValue(host::IHttpRequest* request, std::u16string_view name, std::u16string_view fallback) {
    WString value;
    if (!queryParameter(request, name, value)) return WString(fallback);
    return value;
}

}  // namespace

void FormStateCommands::savingSettingsParams(zorv::IRequestContext* context) {
    auto target = callTarget(context);
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    FormBody body(context, u"SavingSettingsParams");
    std::vector<host::SavingSettingsRow> rows;
    // All rows are collected before the first is applied, so a failure while reading leaves the
    // settings as they were.
    forms->readSavingSettings(fetchSerializer(source.get()).get(), body.reader(), body.context(), rows);
    target->applySavingSettings(rows);
    // Comes last, so the client gets status 200 only when the settings were applied without an
    // exception.
    acknowledge(context);
}

void FormStateCommands::synchException(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    FormBody body(context);
    host::SynchExceptionParam param;
    forms->readSynchException(fetchSerializer(source.get()).get(), body.reader(), body.context(), param);

    // The answer is begun before the forms component hears of the failure;
    // when the call fails, the gateway's error answer replaces it.
    startAnswer(context, 200);
    // The document exists before the component is called but stays empty until
    // writeSynchException, which needs the result of that call.
    ResponseDocument document(context);
    host::SynchExceptionResult result;
    FormRequest::managedApplication(context)->synchException(param, result);
    forms->writeSynchException(fetchSerializer(source.get()).get(), document.writer(), document.serialization(), result,
                               FormRequest::sessionLocale(infoBase), FormRequest::configurationFlag(infoBase));
    // Finishes the document explicitly, so a failure of the last bytes is raised here and not left
    // to the destructor.
    document.close();
}

void FormStateCommands::logFormElementMove(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // A missing parameter gives an empty element name, which is handed to moveElement as it is; no
    // check is made here.
    const WString dragged = queryValue(request, u"draggedElement", u"");
    const WString to = queryValue(request, u"to", u"MainElement");
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    FormBody body(context, u"MainElement");
    // The document names the open form it moves an element of: the reading
    // context carries the resolver of the seance's forms.
    auto resolver = ContextObjectResolver::create(infoBase);
    // Must precede readElementMove, which gets no resolver as an argument and can reach it only
    // through this context. The cast picks the interface that the given iid names.
    body.context()->registerInterface(host::IContextObjectResolver::iid,
                                      static_cast<host::IContextObjectResolver*>(resolver.get()));
    core::ComPtr<core::IUnknown> form;
    forms->readElementMove(fetchSerializer(source.get()).get(), body.reader(), body.context(), form,
                           FormRequest::sessionLocale(infoBase), FormRequest::configurationFlag(infoBase));

    // The move runs before the answer is begun, and its result decides the document's content:
    // true writes the form's elements, false writes only the text -1. Both cases have status 200
    // and the same root element, so a client must look inside the root to tell them apart.
    const bool moved = FormRequest::managedApplication(context)->moveElement(form.get(), dragged, to);

    startAnswer(context, 200);
    ResponseDocument document(context);
    document.begin(serializers.get(), namespaces::kLogForm, u"MainElement");
    document.declarePrefix(serializers.get(), u"lf", namespaces::kLogForm);
    if (moved)
        forms->writeElements(fetchSerializer(source.get()).get(), document.writer(), document.serialization(),
                             form.get(), FormRequest::sessionLocale(infoBase),
                             FormRequest::configurationFlag(infoBase));
    else
        document.writer()->writeText(u"-1");
    document.end(serializers.get());
}

void FormStateCommands::queryTypesAvailability(zorv::IRequestContext* context) {
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    FormBody body(context);
    // The two lists are kept apart from reading to the component's call, and their order as
    // arguments must stay the same in both places.
    std::vector<core::Guid> first, second;
    forms->readTypesAvailability(fetchSerializer(source.get()).get(), body.reader(), body.context(), first, second);
    std::vector<bool> answer;
    FormRequest::managedApplication(context)->getTypesAvailability(first, second, answer);

    startAnswer(context, 200);
    ResponseDocument document(context);
    forms->writeTypesAvailability(fetchSerializer(source.get()).get(), document.writer(), document.serialization(),
                                  answer);
    // No begin() or end() here: the serializer is left to write the document from its root, and
    // close() finishes it.
    document.close();
}

void FormStateCommands::processFormsClose(zorv::IRequestContext* context) {
    auto target = callTarget(context);
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    FormBody body(context, u"ProcessFormsCloseParam");
    std::vector<core::Guid> closed;
    // Only the identifiers of the closed forms are read; the call target does the closing, as it
    // does for the lists that come with an opening or a call.
    forms->readProcessFormsClose(fetchSerializer(source.get()).get(), body.reader(), body.context(), closed);
    target->processFormsClose(closed);
    acknowledge(context);
}

}  // namespace zorvcore
