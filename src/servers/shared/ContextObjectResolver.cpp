#include "servers/shared/ContextObjectResolver.h"

namespace zorvcore {

namespace {
// Where a name that names no object is reported: the form server, which
// resolves the names of its records first.
constexpr int kUnknownNameLine = 210;
constexpr const char* kUnknownNameFile = "src/servers/forms/PontrelLogFormServerImpl.cpp";
}  // namespace

ContextObjectResolver::ContextObjectResolver(host::IInfoBaseContext* infoBase)
    : NamedObjectResolver(infoBase, kUnknownNameLine, kUnknownNameFile) {}

core::ComPtr<ContextObjectResolver> ContextObjectResolver::create(host::IInfoBaseContext* infoBase) {
    return core::ComPtr<ContextObjectResolver>(new ContextObjectResolver(infoBase));
}

}  // namespace zorvcore
