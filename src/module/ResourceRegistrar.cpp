#include "module/ResourceRegistrar.h"

#include <map>
#include <mutex>
#include <set>

#include "core/Logger.h"
#include "host/Registry.h"
#include "module/ModuleLog.h"
#include "module/UrlMap.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

// What each registry holds of this module: the paths and the servers bound
// there, so that unregisterAll unbinds exactly those and ends the servers
// that the module made.
std::mutex g_boundMutex;
std::map<host::IResourceRegistry*, std::vector<WString>> g_bound;

// The holders of each registry's bindings (the file-mode connections of the
// process); the bindings are made for the first and ended with the last.
std::mutex g_holdersMutex;
std::map<host::IResourceRegistry*, std::set<const void*>> g_holders;

core::ComPtr<zorv::IPontrelServer> createResourceServer(const Guid& clsid) {
    return core::createObject<zorv::IPontrelServer>(clsid);
}

// A server without reference counting is ended through IDestroyable by its
// holder; the others go with their last reference.
void endServer(core::ComPtr<zorv::IPontrelServer> server) {
    if (!server) return;
    if (auto destroyable = server.as<core::IDestroyable>()) {
        server.detach();
        destroyable.detach()->destroy();
    }
}

}  // namespace

ZORV_CLASS_RECORD(resourceRegistrar, &CLSID_ResourceRegistrar, &createNotAggregatable<ResourceRegistrar>,
                  core::kClassKindUncounted)

void ResourceRegistrar::registerAll(host::IResourceRegistry* registry) {
    if (!registry) throwAssertionFailure("registry != nullptr");
    // Servers bound by an earlier registerAll are ended before new ones take their paths.
    unregisterAll(registry);
    std::vector<WString> bound, missing;
    for (const UrlMapRow& row : urlMap()) {
        const WString path = urlMapPath(row);
        auto server = createResourceServer(row.clsid);
        if (!server) {
            missing.push_back(path);
            continue;
        }
        registry->bind(path, server.get());
        bound.push_back(path);
    }
    {
        std::lock_guard lock(g_boundMutex);
        auto& paths = g_bound[registry];
        paths.insert(paths.end(), bound.begin(), bound.end());
    }
    if (!missing.empty()) {
        auto& logger = core::RODE_LoggerBase::get("ResourceRegistrar");
        WString list;
        for (const WString& path : missing) list += (list.empty() ? u"" : u" ") + path;
        if (logger.isInfoEnabled())
            logKeyValueString(logger, core::LogLevel::Info, u"registerAll", u"unboundPaths", std::move(list));
    }
}

void ResourceRegistrar::unregisterAll(host::IResourceRegistry* registry) {
    if (!registry) throwAssertionFailure("registry != nullptr");
    std::vector<WString> paths;
    {
        std::lock_guard lock(g_boundMutex);
        auto it = g_bound.find(registry);
        if (it == g_bound.end()) return;
        paths.swap(it->second);
        g_bound.erase(it);
    }
    for (const WString& path : paths) {
        core::ComPtr<zorv::IPontrelServer> server;
        registry->unbind(server, path);
        endServer(std::move(server));
    }
}

void ResourceRegistrar::holdBindings(host::IResourceRegistry* registry, const void* holder) {
    if (!registry) throwAssertionFailure("registry != nullptr");
    std::lock_guard lock(g_holdersMutex);
    auto& holders = g_holders[registry];
    if (holders.empty()) ResourceRegistrar().registerAll(registry);
    holders.insert(holder);
}

void ResourceRegistrar::releaseBindings(host::IResourceRegistry* registry, const void* holder) {
    if (!registry) throwAssertionFailure("registry != nullptr");
    std::lock_guard lock(g_holdersMutex);
    auto it = g_holders.find(registry);
    if (it == g_holders.end() || it->second.erase(holder) == 0) return;
    if (!it->second.empty()) return;
    g_holders.erase(it);
    ResourceRegistrar().unregisterAll(registry);
}

}  // namespace zorvcore
