// The client modules of a seance and the client-callable methods of one
// module, with the digests that serve as their entity tags (also used by
// the command interface for the modules it calls).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "host/Modules.h"
#include "servers/shared/ModuleRequest.h"
#include "zorv/Request.h"

namespace zorvcore {

class ClientMethodDefinitions {
public:
    using Digest = std::array<std::uint8_t, 16>;

    // Fills the client module tree of the seance's client kind and answers its digest.
    static Digest listClientModuleDescriptors(host::IInfoBaseContext* infoBase, host::ModuleDefsAnswer& answer);
    // The same for a client kind already read.
    static Digest listClientModuleDescriptors(host::IInfoBaseContext* infoBase, const ClientKind& kind,
                                              host::ModuleDefsAnswer& answer);

    // Fills the client-callable method definitions of the referenced module
    // and their digest: through the client-support object for a client (the
    // command interface's list, or the module's as the client module tree
    // places it), else the exported methods of the module's runtime.
    // PontrelException 404 (with the request) when the reference names no
    // module or no runtime of it is found.
    static void collectClientMethodDefs(Digest& digest, host::IInfoBaseContext* infoBase, host::IHttpRequest* request,
                                        host::IModulesSerializer& serializer, const host::MethodRef& ref,
                                        bool commandInterface, std::vector<host::MethodDef>& definitions);
};

}  // namespace zorvcore
