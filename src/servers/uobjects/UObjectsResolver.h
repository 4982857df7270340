// The resolver that the object-list server hands to the readers of its
// request records: it locates the list a record names, as a context object.
#pragma once
#include "host/ObjectLists.h"
#include "servers/shared/NamedObjectResolver.h"

namespace zorvcore {

class UObjectsResolver final : public NamedObjectResolver<host::IUObjectsResolver> {
public:
    // A new resolver of the infobase context's named objects, with one reference.
    static core::ComPtr<UObjectsResolver> create(host::IInfoBaseContext* infoBase);

    explicit UObjectsResolver(host::IInfoBaseContext* infoBase);

protected:
    // Only a context object is handed out; any other object is none.
    core::ComPtr<core::IUnknown> handOut(core::ComPtr<core::IUnknown> object) override;
};

}  // namespace zorvcore
