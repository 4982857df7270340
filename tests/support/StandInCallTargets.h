// The platform's call targets and call serializers with the test's own
// serializers and call target standing in where it gives them, and the
// hooks the recording doubles run.
#pragma once
#include <functional>
#include <optional>
#include <utility>

#include "TestObjects.h"
#include "coreqx/Counted.h"
#include "host/Application.h"
#include "host/CommandInterface.h"
#include "host/DynamicLists.h"
#include "host/Files.h"
#include "host/ManagedForms.h"
#include "host/RequestServices.h"

namespace zorvtest {

// A hook of a recording double's operation: null does nothing.
template <class... Args>
using Hook = std::function<void(Args...)>;

// The test for an empty hook matters: calling an empty std::function throws
// std::bad_function_call.
template <class F, class... Args>
void runHook(const std::function<F>& hook, Args&&... args) {
    if (hook) hook(std::forward<Args>(args)...);
}

// What stands in for the platform's serializers: each set one is answered
// in place of the platform's (a command-interface serializer set to null
// answers none).
struct StandInSerializers {
    // These are plain pointers that own nothing, so the test's serializers must live as long as
    // requests may use them. Null means that the platform's is used.
    host::IFormsSerializer* forms = nullptr;
    // An optional around a pointer gives three cases: unset uses the platform's serializer, set to
    // null answers none, and set to an object answers that object.
    std::optional<host::ICmiSerializer*> commandInterface;
    host::IFilesSerializer* files = nullptr;
    host::IDynamicListSerializer* dynamicList = nullptr;
    core::IUnknown* grelt = nullptr;
};

class StandInCallSerializers : public core::Counted<host::ICallSerializers> {
public:
    StandInCallSerializers(ComPtr<host::ICallSerializers> platform, const StandInSerializers& standIns)
        : platform_(std::move(platform)), standIns_(standIns) {}
    void beginDocument(xml2::IXmlWriter* writer, const host::DocumentType& type) override {
        platform_->beginDocument(writer, type);
    }
    void endDocument(xml2::IXmlWriter* writer) override { platform_->endDocument(writer); }
    void declareNamespace(xml2::IXmlWriter* writer, const WString& prefix, std::u16string_view path) override {
        platform_->declareNamespace(writer, prefix, path);
    }
    ComPtr<host::IRootSerializer> getRootSerializer() override { return platform_->getRootSerializer(); }
    ComPtr<core::IUnknown> getCommonSerializer(kebo::IKeboTypeFactory* types) override {
        return platform_->getCommonSerializer(types);
    }
    ComPtr<host::IFormsSerializer> getFormsSerializer() override {
        return standIns_.forms ? ComPtr<host::IFormsSerializer>(standIns_.forms) : platform_->getFormsSerializer();
    }
    ComPtr<core::IUnknown> getModulesSerializer() override { return platform_->getModulesSerializer(); }
    ComPtr<core::IUnknown> getCommandInterfaceSerializer() override {
        // This tests whether the optional is set, not whether its pointer is null; a null pointer
        // inside it is handled two lines below and must not fall back to the platform.
        if (!standIns_.commandInterface) return platform_->getCommandInterfaceSerializer();
        host::ICmiSerializer* serializer = *standIns_.commandInterface;
        return serializer ? ComPtr<core::IUnknown>(static_cast<host::ICmiSerializer*>(serializer)) : nullptr;
    }
    ComPtr<core::IUnknown> getFilesSerializer() override {
        if (!standIns_.files) return platform_->getFilesSerializer();
        return ComPtr<core::IUnknown>(static_cast<host::IFilesSerializer*>(standIns_.files));
    }
    ComPtr<core::IUnknown> getDataCompositionSerializer() override { return platform_->getDataCompositionSerializer(); }
    ComPtr<core::IUnknown> getDynamicListSerializer() override {
        if (!standIns_.dynamicList) return platform_->getDynamicListSerializer();
        return ComPtr<core::IUnknown>(static_cast<host::IDynamicListSerializer*>(standIns_.dynamicList));
    }
    ComPtr<core::IUnknown> getChartSerializer() override { return platform_->getChartSerializer(); }
    ComPtr<core::IUnknown> getGreltSerializer() override {
        return standIns_.grelt ? ComPtr<core::IUnknown>(standIns_.grelt) : platform_->getGreltSerializer();
    }

private:
    // Held by a counted pointer, so the platform's serializers live as long as this wrapper does.
    ComPtr<host::ICallSerializers> platform_;
    StandInSerializers standIns_;
};

// The platform's call-target service with the stand-ins: the test's call
// target (when given) and serializers.
class StandInCallTargetService : public TestObject<host::ICallTargetService> {
public:
    // The platform's service is kept by a counted pointer and the target by a plain one. A null
    // target is allowed and leaves the platform's call targets in use.
    StandInCallTargetService(host::ICallTargetService* platform, host::ICallTarget* target,
                             StandInSerializers serializers)
        : serializers(serializers), platform_(platform), target_(target) {}
    ComPtr<core::IUnknown> getCallTarget(host::IInfoBaseContext* context) override {
        // The test's target is answered for every infobase, whatever the context; the platform is
        // given the context to choose by.
        if (target_) return ComPtr<core::IUnknown>(static_cast<host::ICallTarget*>(target_));
        return platform_->getCallTarget(context);
    }
    ComPtr<core::IUnknown> getCallSerializers(host::IInfoBaseContext* context) override {
        auto platform = core::query<host::ICallSerializers>(platform_->getCallSerializers(context).get());
        return core::makeObject<StandInCallSerializers, core::IUnknown>(platform, serializers);
    }

    // May be changed between requests.
    StandInSerializers serializers;

private:
    ComPtr<host::ICallTargetService> platform_;
    // Not owned: the test keeps the target alive while the service is registered.
    host::ICallTarget* target_;
};

}  // namespace zorvtest
