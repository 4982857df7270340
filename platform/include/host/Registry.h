// The host's registry of resource paths.
#pragma once
#include "core/Component.h"
#include "core/Strings.h"
#include "core/Version.h"

namespace zorv {
struct IPontrelServer;
}

namespace host {

using core::ComPtr;
using core::Guid;
using core::WString;

struct IResourceRegistry : core::IUnknown {
    static constexpr Guid iid = core::guid("9B4E6D21-7C3A-4F85-B0E9-2D8A5C1F6E47");
    // Binds a path to a server (the registry keeps a reference; a null server
    // is bound too and finds nothing).
    virtual void bind(const WString& path, zorv::IPontrelServer* server) = 0;
    // Unbinds a path, handing back the server bound under it.
    virtual void unbind(ComPtr<zorv::IPontrelServer>& server, const WString& path) = 0;
    // The server of the longest bound path that prefixes `path` and ends at a
    // segment boundary; false when none.
    virtual bool find(const WString& path, ComPtr<zorv::IPontrelServer>& server, WString& prefix) = 0;
    // Sets the current thread's base location and returns the previous one.
    virtual WString setBaseLocation(const WString& location) = 0;
    virtual WString getBaseLocation() = 0;
    // The current thread's call object.
    virtual void setCurrentCall(core::IUnknown* call) = 0;
    virtual ComPtr<core::IUnknown> getCurrentCall() = 0;
    // A default serialisation parent; null when the host has none.
    virtual ComPtr<core::IUnknown> getDefaultSerializationParent() = 0;
    // The current thread's client version.
    virtual void setClientVersion(const core::Version& version) = 0;
    virtual core::Version getClientVersion() = 0;
    virtual void afterCall() = 0;
    // Ends the calling thread's call state (base location, call object,
    // client version); a registry that keeps none has nothing to end.
    virtual void reset() {}
};

}  // namespace host
