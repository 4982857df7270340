// Publishes the library's URL map: binds each path to a fresh server of its
// class in the host's path registry, and unbinds what it bound.
#pragma once
#include <vector>

#include "module/ComponentGlue.h"
#include "zorv/Request.h"

namespace zorvcore {

inline constexpr Guid CLSID_ResourceRegistrar = core::guid("70B50AD4-D2EE-4B13-81B5-CCACCEFC7FC6");

class ResourceRegistrar : public UncountedObject<zorv::IResourceRegistrar> {
public:
    void registerAll(host::IResourceRegistry* registry) override;
    void unregisterAll(host::IResourceRegistry* registry) override;

    // The bindings that several users of one registry share (the file-mode
    // connections of a process): the first holder binds the URL map, later
    // ones find it bound and the servers in use are not replaced; the last
    // holder's release unbinds it. A holder holds at most once.
    static void holdBindings(host::IResourceRegistry* registry, const void* holder);
    static void releaseBindings(host::IResourceRegistry* registry, const void* holder);
};

}  // namespace zorvcore
