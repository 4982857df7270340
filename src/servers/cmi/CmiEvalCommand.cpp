#include "servers/cmi/CmiEvalCommand.h"

#include <mutex>

#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "host/CommandInterface.h"
#include "servers/cmi/PontrelCmiServerImpl.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {

namespace {

// Where the seance keeps its evaluation context: in memory, for the
// seance's life, never seen by another seance.
const core::NString kEvaluationContextName("cmi/evaluationContext");

core::ComPtr<host::ICmiEvaluationContext> keptContext(host::ISettingsStorage& storage) {
    return core::query<host::ICmiEvaluationContext>(storage.get(kEvaluationContextName).get());
}

// The seance's evaluation context, made on its first evaluation. Made under
// the server's guard, so that concurrent first evaluations make one.
core::ComPtr<host::ICmiEvaluationContext> seanceEvaluationContext(PontrelCmiServerImpl& server,
                                                                  host::IInfoBaseContext* infoBase) {
    auto storage = infoBase->getSettingsStorage();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    if (auto kept = keptContext(*storage)) return kept;

    std::lock_guard lock(server.evaluationGuard());
    if (auto kept = keptContext(*storage)) return kept;
    auto service = core::createObject<host::ICmiEvalService>(host::ICmiEvalService::clsid);
    if (!service) throwAssertionFailure("cmiEvalService != nullptr");
    core::ComPtr<host::ICmiEvaluatorFactory> made;
    service->createEvaluationContext(made, host::NameSetsRecord{}, {}, false, false, true, infoBase);
    if (!made) throwAssertionFailure("evaluatorFactory != nullptr");
    auto evaluationContext = made->createEvaluator({});
    if (!evaluationContext) throwAssertionFailure("evaluationContext != nullptr");
    storage->put(kEvaluationContextName, evaluationContext.get());
    return evaluationContext;
}

// The expression: the text of the body's root element. A body that is no
// XML document answers 400.
WString readExpression(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, request);
    try {
        if (!reader->read()) throw PontrelException(PontrelException::kBadRequest, request);
        return reader->nodeType() == xml2::XmlNodeType::Element ? reader->readElementText() : reader->value();
    } catch (const PontrelException&) {
        throw;
    } catch (const core::Exception&) {
        throw PontrelException(PontrelException::kBadRequest, request);
    }
}

}  // namespace

void CmiEvalCommand::eval(PathSegmentIterator& path, zorv::IRequestContext* context, PontrelCmiServerImpl& server) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodPost) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    if (path.next()) throw PontrelException(PontrelException::kNotFound, request);
    auto serializers = callSerializers(context);
    const WString expression = readExpression(context);

    auto evaluationContext = seanceEvaluationContext(server, context->getInfoBaseContext());
    host::Value value;
    std::vector<core::ComPtr<core::IUnknown>> objects;
    evaluationContext->evaluate(expression, value, objects);

    startAnswer(context, 200);
    // The value is a document of its own: no frame around it.
    ResponseDocument document(context);
    calltarget::writeSimpleValue(document, serializers.get(), keboSource(context).get(), value.object());
    document.close();
}

}  // namespace zorvcore
