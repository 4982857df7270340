// Resolvers of the names that parameter records give to objects of the
// session's form context: the registry of the seance finds the provider
// registered under the name, attached to the infobase context it yields the
// object. One resolver per request; the serializer that reads the record
// may resolve any number of names and keep references of its own.
#pragma once
#include "core/Strings.h"
#include "host/InfoBase.h"
#include "host/Login.h"
#include "host/NamedObjects.h"
#include "module/CountedObject.h"

namespace zorvcore {

// The severity of the error record of a name that names no object.
inline constexpr std::int32_t kUnknownNameSeverity = 5;

// `Interface` offers resolve(object, name); a resolver reports names it
// cannot resolve at `line` of `file`, and hands the object out through
// handOut (as it is, or queried for the interface its callers take).
template <class Interface>
class NamedObjectResolver : public CountedObject<Interface> {
public:
    void resolve(core::ComPtr<core::IUnknown>& object, const core::NString& name) override {
        object.reset();
        auto registry = infoBase_->getSettingsStorage();
        core::ComPtr<core::IUnknown> registered = registry ? registry->get(name) : nullptr;
        lastProvider_ = core::query<host::INamedObjectProvider>(registered.get());
        registered.reset();
        if (!lastProvider_) {
            if (auto* log = core::queryService<host::IUserAgentInfoService>())
                log->logError(kUnknownNameSeverity, line_, file_, infoBase_->getInfoBaseSessionId(), name);
            return;
        }
        lastProvider_->attach(infoBase_);
        object = handOut(lastProvider_->currentObject());
    }

    // The provider the last resolve found; null when it found none.
    host::INamedObjectProvider* lastProvider() const { return lastProvider_.get(); }

protected:
    // The infobase context is borrowed: the request that owns it outlives the resolver.
    NamedObjectResolver(host::IInfoBaseContext* infoBase, int line, const char* file)
        : infoBase_(infoBase), line_(line), file_(file) {}
    virtual core::ComPtr<core::IUnknown> handOut(core::ComPtr<core::IUnknown> object) { return object; }

private:
    host::IInfoBaseContext* infoBase_;
    const int line_;
    const char* const file_;
    core::ComPtr<host::INamedObjectProvider> lastProvider_;
};

}  // namespace zorvcore
