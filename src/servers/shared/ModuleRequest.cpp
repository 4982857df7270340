/*
 * Reads the module reference and the client kind out of a request, and fetches the services that
 * module commands depend on. Bad input from the client ends in a 404, while a missing resolver or
 * serializer is an assertion failure, so the two causes stay apart.
 */
#include "servers/shared/ModuleRequest.h"

#include "answers/PlatformObjects.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"

namespace zorvcore {

host::MethodRef ModuleRequest::requireModuleRef(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    WString text;
    if (!request->getQueryParameters().get(u"id", text))
        throw PontrelException(PontrelException::kNotFound, request);
    auto resolver = getModuleIdResolver();
    if (!resolver) throwAssertionFailure("moduleIdResolver != nullptr");
    host::MethodRef ref;
    // The parameter is still URL-encoded here and must be decoded before parsing; an unparsable
    // reference gets the same answer as an absent one.
    if (!resolver->parseModuleRef(core::url_decode(text), ref))
        throw PontrelException(PontrelException::kNotFound, request);
    return ref;
}

ClientKind ModuleRequest::readClientKind(host::IInfoBaseContext* infoBase) {
    WString name;
    infoBase->getClientApplicationName(name);
    ClientKind kind;
    kind.webClient = name.equalsNoCase(u"WebClient");
    // A web client also counts as a client; any other application name leaves both flags false.
    kind.client = kind.webClient || name.equalsNoCase(u"MobileClient");
    return kind;
}

host::IModuleLookupService& ModuleRequest::moduleLookup() { return requiredService<host::IModuleLookupService>(); }
host::IClientSupport& ModuleRequest::clientSupport() { return requiredService<host::IClientSupport>(); }
host::IMetadataViewService& ModuleRequest::metadataViews() { return requiredService<host::IMetadataViewService>(); }

core::ComPtr<host::IModulesSerializer> ModuleRequest::modulesSerializer(host::ICallSerializers& serializers) {
    auto serializer = core::query<host::IModulesSerializer>(serializers.getModulesSerializer().get());
    if (!serializer) throwAssertionFailure("modulesSerializer != nullptr");
    return serializer;
}

}  // namespace zorvcore
