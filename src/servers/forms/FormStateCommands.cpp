#include "servers/forms/FormStateCommands.h"

#include <vector>

#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "servers/forms/FormRequest.h"

namespace zorvcore {
namespace {

// Reads the body with `read`(reader, reading context) of the forms serializer.
template <class Read>
void readBody(zorv::IRequestContext* context, xml2::IXmlReader* reader, Read&& read) {
    auto parent = serializationParent(context);
    KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader, parent.get());
    read(&reading);
}

// The answer of a notice: status 200, neither prepared nor with a body.
void acknowledge(zorv::IRequestContext* context) { context->getResponse()->setStatus(200); }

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
    auto reader = FormRequest::bodyReader(context, u"SavingSettingsParams");
    std::vector<host::SavingSettingsRow> rows;
    readBody(context, reader.get(), [&](kebo::IKeboSerializationContext* reading) {
        forms->readSavingSettings(fetchSerializer(source.get()).get(), reader.get(), reading, rows);
    });
    target->applySavingSettings(rows);
    acknowledge(context);
}

void FormStateCommands::synchException(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    auto reader = FormRequest::bodyReader(context);
    host::SynchExceptionParam param;
    readBody(context, reader.get(), [&](kebo::IKeboSerializationContext* reading) {
        forms->readSynchException(fetchSerializer(source.get()).get(), reader.get(), reading, param);
    });

    // The answer is begun before the forms component hears of the failure;
    // when the call fails, the gateway's error answer replaces it.
    startAnswer(context, 200);
    ResponseDocument document(context);
    host::SynchExceptionResult result;
    FormRequest::managedApplication(context)->synchException(param, result);
    forms->writeSynchException(fetchSerializer(source.get()).get(), document.writer(), document.serialization(), result,
                               FormRequest::sessionLocale(infoBase), FormRequest::configurationFlag(infoBase));
    document.close();
}

void FormStateCommands::logFormElementMove(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const WString dragged = queryValue(request, u"draggedElement", u"");
    const WString to = queryValue(request, u"to", u"MainElement");
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    auto reader = FormRequest::bodyReader(context, u"MainElement");
    core::ComPtr<core::IUnknown> form;
    readBody(context, reader.get(), [&](kebo::IKeboSerializationContext* reading) {
        forms->readElementMove(fetchSerializer(source.get()).get(), reader.get(), reading, form,
                               FormRequest::sessionLocale(infoBase), FormRequest::configurationFlag(infoBase));
    });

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
    auto reader = FormRequest::bodyReader(context);
    std::vector<core::Guid> first, second;
    readBody(context, reader.get(), [&](kebo::IKeboSerializationContext* reading) {
        forms->readTypesAvailability(fetchSerializer(source.get()).get(), reader.get(), reading, first, second);
    });
    std::vector<bool> answer;
    FormRequest::managedApplication(context)->getTypesAvailability(first, second, answer);

    startAnswer(context, 200);
    ResponseDocument document(context);
    forms->writeTypesAvailability(fetchSerializer(source.get()).get(), document.writer(), document.serialization(),
                                  answer);
    document.close();
}

void FormStateCommands::processFormsClose(zorv::IRequestContext* context) {
    auto target = callTarget(context);
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    auto reader = FormRequest::bodyReader(context, u"ProcessFormsCloseParam");
    std::vector<core::Guid> closed;
    readBody(context, reader.get(), [&](kebo::IKeboSerializationContext* reading) {
        forms->readProcessFormsClose(fetchSerializer(source.get()).get(), reader.get(), reading, closed);
    });
    target->processFormsClose(closed);
    acknowledge(context);
}

}  // namespace zorvcore
