// The registry of resource paths: which server answers a request path, and
// the per-thread state of the call that a thread is serving (base location,
// call object, client version).
#include <map>
#include <mutex>
#include <shared_mutex>

#include "PerThread.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Registry.h"
#include "zorv/Request.h"

namespace host {

namespace {

using Server = ComPtr<zorv::IPontrelServer>;

struct CallState {
    WString baseLocation;
    ComPtr<core::IUnknown> call;
    core::Version clientVersion;
};

// Whether the first `length` characters of the path end at a segment
// boundary: the whole path, a part followed by '/', or a part ending in '/'.
bool endsAtBoundary(std::u16string_view path, std::size_t length) {
    return length == path.size() || path[length] == u'/' || (length > 0 && path[length - 1] == u'/');
}

class ResourceRegistry final : public core::Counted<IResourceRegistry> {
public:
    // A second binding of a path replaces the first; the replaced server is
    // released outside the lock, since its release may reach the registry.
    void bind(const WString& path, zorv::IPontrelServer* server) override {
        Server replaced(server);
        {
            std::unique_lock lock(mutex_);
            bindings_[path].swap(replaced);
        }
    }

    void unbind(Server& server, const WString& path) override {
        Server taken;
        {
            std::unique_lock lock(mutex_);
            const auto it = bindings_.find(path);
            if (it != bindings_.end()) {
                taken = std::move(it->second);
                bindings_.erase(it);
            }
        }
        server = std::move(taken);
    }

    // Tries the parts of the path that end at a segment boundary, the longest
    // first; a path bound to no server is passed over. Paths compare with
    // their letter case.
    bool find(const WString& path, Server& server, WString& prefix) override {
        const std::u16string_view text(path);
        std::shared_lock lock(mutex_);
        for (std::size_t length = text.size() + 1; length-- > 0;) {
            if (!endsAtBoundary(text, length)) continue;
            const auto it = bindings_.find(text.substr(0, length));
            if (it == bindings_.end() || !it->second) continue;
            server = it->second;
            prefix = it->first;
            return true;
        }
        return false;
    }

    WString setBaseLocation(const WString& location) override {
        WString& current = threadState_.get().baseLocation;
        WString previous = std::move(current);
        current = location;
        return previous;
    }
    WString getBaseLocation() override {
        const CallState* state = threadState_.find();
        return state ? state->baseLocation : WString();
    }

    void setCurrentCall(core::IUnknown* call) override {
        ComPtr<core::IUnknown> previous(call);
        threadState_.get().call.swap(previous);
    }
    ComPtr<core::IUnknown> getCurrentCall() override {
        const CallState* state = threadState_.find();
        return state ? state->call : nullptr;
    }

    ComPtr<core::IUnknown> getDefaultSerializationParent() override { return nullptr; }

    void setClientVersion(const core::Version& version) override { threadState_.get().clientVersion = version; }
    core::Version getClientVersion() override {
        const CallState* state = threadState_.find();
        return state ? state->clientVersion : core::Version();
    }

    // The thread's call is over: its call object goes.
    void afterCall() override {
        ComPtr<core::IUnknown> previous;
        if (CallState* state = threadState_.find()) state->call.swap(previous);
    }
    // The bindings are the process's: only the thread's state goes.
    void reset() override { threadState_.clear(); }

private:
    std::shared_mutex mutex_;
    std::map<WString, Server, std::less<>> bindings_;
    PerThread<CallState> threadState_;
};

}  // namespace

ComPtr<IResourceRegistry> createResourceRegistry() { return core::makeObject<ResourceRegistry, IResourceRegistry>(); }

}  // namespace host
