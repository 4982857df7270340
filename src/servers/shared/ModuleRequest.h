// What the commands of the modules resource read of a request: the module
// reference of `id`, the client kind of the seance, and the services of
// modules they cannot do without.
#pragma once
#include "host/Application.h"
#include "host/Modules.h"
#include "zorv/Request.h"

namespace zorvcore {

// Whether the seance's client is a client at all, and a web client.
struct ClientKind {
    bool client = false;
    bool webClient = false;
};

class ModuleRequest {
public:
    // The reference the `id` parameter names (URL-decoded as UTF-8, parsed by
    // the module-id resolver); PontrelException 404 when it is absent or does not parse.
    static host::MethodRef requireModuleRef(zorv::IRequestContext* context);
    // "WebClient" (a web client and a client) or "MobileClient" (a client), ignoring case.
    static ClientKind readClientKind(host::IInfoBaseContext* infoBase);
    static host::IModuleLookupService& moduleLookup();
    static host::IClientSupport& clientSupport();
    static host::IMetadataViewService& metadataViews();
    // The request's module serializer; an internal failure when the runtime has none.
    static core::ComPtr<host::IModulesSerializer> modulesSerializer(host::ICallSerializers& serializers);
};

}  // namespace zorvcore
