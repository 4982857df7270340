// The URL map of the library: each resource path with the class id of its
// server, in the order the registrar binds them.
#pragma once
#include <vector>

#include "core/Guid.h"
#include "core/Strings.h"

namespace zorvcore {

struct UrlMapRow {
    const char16_t* path;  // "/qorib/name", or null for the analytics path
    core::Guid clsid;
};

// The URL map in registration order.
const std::vector<UrlMapRow>& urlMap();
// The path of a row as the registrar binds it.
core::WString urlMapPath(const UrlMapRow& row);

}  // namespace zorvcore
