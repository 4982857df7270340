// The resolver that the form, spreadsheet-document and chart servers hand to
// the serializers of their parameter records.
#pragma once
#include "servers/shared/NamedObjectResolver.h"

namespace zorvcore {

class ContextObjectResolver final : public NamedObjectResolver<host::IContextObjectResolver> {
public:
    // A new resolver of the infobase context's named objects, with one reference.
    static core::ComPtr<ContextObjectResolver> create(host::IInfoBaseContext* infoBase);

    explicit ContextObjectResolver(host::IInfoBaseContext* infoBase);
};

}  // namespace zorvcore
