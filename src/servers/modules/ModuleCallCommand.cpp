/*
 * Runs one method of a common module for a client and sends back its result together with the
 * parameters. The path and the module are checked first, then the call is read from the body,
 * matched against the compiled module and run, and only then is the answer begun. One record goes
 * through all of this: the reader fills it, the method works directly on its values, and the
 * writer takes the result and the changed parameters from it.
 */
#include "servers/modules/ModuleCallCommand.h"

#include <deque>

#include "answers/CallDescriptionScope.h"
#include "answers/CallFlagGuard.h"
#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "errors/PontrelException.h"
#include "host/CallFlagService.h"
#include "servers/shared/ModuleRequest.h"
#include "servers/shared/ContextInterfaceList.h"

namespace zorvcore {

// Each of these checks answers 404, so the client cannot tell an unknown module from one that does
// not allow server calls.
void ModuleCallCommand::call(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (path.next()) throw PontrelException(PontrelException::kNotFound, request);
    const host::MethodRef ref = ModuleRequest::requireModuleRef(context);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const auto info = core::query<host::ICommonModuleInfo>(ModuleRequest::moduleLookup().findModule(infoBase, ref).get());
    if (!info || !info->allowsServerCall()) throw PontrelException(PontrelException::kNotFound, request);
    const auto module = core::query<host::IModuleRuntime>(infoBase->findCompiledModule(info->getKey()).get());
    if (!module) throw PontrelException(PontrelException::kNotFound, request);
    executeClientMethodCall(context, *module, *info);
}

void ModuleCallCommand::executeClientMethodCall(zorv::IRequestContext* context, host::IModuleRuntime& module,
                                                host::ICommonModuleInfo& info) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();

    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, request);
    KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader.get(),
                                     serializationParent(context).get());
    auto serializers = callSerializers(context);
    auto serializer = ModuleRequest::modulesSerializer(*serializers);
    host::MethodCallRecord record;
    serializer->readMethodCall(infoBaseSerializer(context).get(), reader.get(), &reading, record);

    // Lives to the end of the method, so the writing of the answer is covered by the description
    // as well as the call.
    CallDescriptionScope description(serverCallDescriptions().createModuleMethod(infoBase, info.getKey(), record.method));

    // Cuts the name at its first NUL character, so "Run", NUL, "x" is looked up as "Run". Without
    // a NUL, find gives npos and substr keeps the whole name.
    const WString name(std::u16string_view(record.method).substr(0, record.method.find(u'\0')));
    const std::int32_t method = module.findMethod(name);
    if (method < 0) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    const std::int32_t declared = module.getParameterCount(method);
    // A negative count is raised to 0 before the cast; as an unsigned number it would be huge and
    // let any number of parameters through.
    if (record.parameters.size() > static_cast<std::size_t>(std::max(declared, 0)))
        throw PontrelException(PontrelException::kBadRequest, request);

    // Every parameter is passed by reference: the record's own values, then
    // values of their own for the trailing ones the client did not send.
    std::vector<host::Value*> parameters;
    // A deque keeps its elements in place when it grows at the end. The pointers collected below
    // would dangle if a growing vector held these values.
    std::deque<host::Value> trailing;
    for (std::size_t position = 0; position < record.parameters.size(); ++position) {
        host::MethodCallParameter& parameter = record.parameters[position];
        // An omitted parameter takes its default inside the record, so it keeps its position and
        // is there when the answer is written.
        if (parameter.omitted) module.getParameterDefault(method, static_cast<std::int32_t>(position), parameter.value);
        parameters.push_back(&parameter.value);
    }
    // With 4 declared parameters and 2 sent, this fills positions 2 and 3. These values are not
    // part of the record that the writer receives.
    for (auto position = static_cast<std::int32_t>(record.parameters.size()); position < declared; ++position) {
        host::Value& value = trailing.emplace_back();
        module.getParameterDefault(method, position, value);
        parameters.push_back(&value);
    }

    {
        // The guard exists before the flag is set, and its block ends right after the call, so the
        // flag covers the method and not the writing of the answer.
        CallFlagGuard flag;
        if (auto* service = host::getCallFlagService()) service->setFlag(true);
        module.callMethod(method, record.result, parameters);
    }
    setContextInterfaceList(*callTarget(context));

    // Begun only after the method has returned, so a failing method is not preceded by a 200.
    startAnswer(context, 200);
    host::MethodDef definition;
    serializer->describeMethod(&module, method, definition);
    writeDocument(context, namespaces::kModules, u"MethodCall", [&](ResponseDocument& document, host::ICallSerializers&) {
        serializer->writeMethodCallAnswer(infoBaseSerializer(context).get(), document.writer(),
                                          document.serialization(), definition, record);
    });
}

}  // namespace zorvcore
