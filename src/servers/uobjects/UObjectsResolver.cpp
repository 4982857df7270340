/*
 * Specialises the shared named-object resolver for object lists, giving it the place to report an
 * unknown name and a filter on what it hands out.
 */
#include "servers/uobjects/UObjectsResolver.h"

namespace zorvcore {

namespace {
// Where a list name that names no object is reported.
constexpr int kUnknownNameLine = 57;
constexpr const char* kUnknownNameFile = "src/PontrelUObjectsServerImpl";
}  // namespace

UObjectsResolver::UObjectsResolver(host::IInfoBaseContext* infoBase)
    : NamedObjectResolver(infoBase, kUnknownNameLine, kUnknownNameFile) {}

core::ComPtr<UObjectsResolver> UObjectsResolver::create(host::IInfoBaseContext* infoBase) {
    return core::ComPtr<UObjectsResolver>(new UObjectsResolver(infoBase));
}

// The query yields null for an object that is no context object, so the caller sees it as not
// found.
core::ComPtr<core::IUnknown> UObjectsResolver::handOut(core::ComPtr<core::IUnknown> object) {
    return core::ComPtr<core::IUnknown>(core::query<host::IContextObject>(object.get()).get());
}

}  // namespace zorvcore
