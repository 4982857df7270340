// Interfaces of the request road that cross the boundary between the library
// and its host: the infobase service, the call object, the per-thread
// infobase context service, the request context and the resource servers.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "core/Component.h"
#include "core/Streams.h"
#include "host/Answer.h"
#include "host/Http.h"
#include "host/InfoBase.h"
#include "host/Registry.h"

namespace zorv {

using core::ComPtr;
using core::Guid;
using core::WString;

// Gives the infobase context of a call.
struct IInfoBaseContextProvider : core::IUnknown {
    static constexpr Guid iid = core::guid("B8B761D2-C213-44DB-9DCB-416AF6CA0CDF");
    virtual ComPtr<host::IInfoBaseContext> getInfoBaseContext() = 0;
};

struct IInfoBasePontrelCallableBase : core::IUnknown {
    static constexpr Guid iid = core::guid("A968F2FE-4C65-4792-B155-974F97F2D9B3");
};

// The call object of one request.
struct IInfoBasePontrelCallable : IInfoBasePontrelCallableBase {
    static constexpr Guid iid = core::guid("9D879EC6-DDC4-45A2-9B4C-673239E2CF34");
    using BaseInterface = IInfoBasePontrelCallableBase;
    // Runs the request; the answer (an ICallResponse) is returned as IUnknown.
    virtual void call(ComPtr<core::IUnknown>& answer) = 0;
    virtual WString getCallIdText() = 0;
    // True when the call had not completed yet; it will then keep no result.
    virtual bool abandon() = 0;
    virtual ComPtr<host::ICallResponse> getResult() = 0;
};

// The handler that runs a call inside the infobase.
struct IInfoBaseCallHandler : core::IUnknown {
    static constexpr Guid iid = core::guid("E8B92B69-79D3-4477-B8A7-4DB3488A6A3F");
    virtual ComPtr<host::IInfoBaseContext> getInfoBaseContext() = 0;
    virtual void runCall(ComPtr<core::IUnknown>& result, IInfoBasePontrelCallable* call, std::uint32_t callNumber) = 0;
    virtual void callReleased() = 0;
};

// The handler of calls whose request the host maps itself.
struct IMappedCallHandler : core::IUnknown {
    static constexpr Guid iid = core::guid("6E2B9F41-3C7D-4A05-8D16-B4F0E7A2C958");
    virtual ComPtr<core::IRandomAccessStream> runMappedCall(core::IRandomAccessStream* requestFile) = 0;
};

struct IInfoBasePontrelSupport : core::IUnknown {
    static constexpr Guid iid = core::guid("01D86367-4946-4F86-A71D-26B839636C35");
    virtual void executeCall(ComPtr<host::IAnswerObject>& answer, IInfoBaseCallHandler* handler,
                             core::IUnknown* request, host::IResponseFactory* factory) = 0;
    virtual void executeCallMapped(ComPtr<host::IAnswerObject>& answer, core::IUnknown* handler,
                                   core::IUnknown* request, host::IResponseFactory* factory) = 0;
    virtual void createResponse(ComPtr<core::IRandomAccessStream>& stream, IInfoBaseCallHandler* handler,
                                core::IRandomAccessStream* requestData, host::IResponseFactory* factory) = 0;
    virtual void acceptRequest(ComPtr<core::IUnknown>& result, IInfoBaseCallHandler* handler, core::IUnknown* request,
                               host::IResponseFactory* factory, const Guid& sessionId, std::uint32_t callNumber) = 0;
    virtual void createCall(ComPtr<IInfoBasePontrelCallable>& call, core::IUnknown* request,
                            host::IResponseFactory* factory, IInfoBaseContextProvider* provider, const Guid& sessionId,
                            const WString& callIdText, bool detach) = 0;
    virtual void setSessionHeader(host::IHttpResponse* response, const Guid& sessionId) = 0;
    virtual void setIbSessionCookie(host::IHttpResponse* response, const Guid& sessionId) = 0;
    virtual void composeConnectString(host::IHttpRequest* request, WString& connectString) = 0;
    virtual void putDeferredResponse(host::IInfoBaseContext* context, std::int32_t syncId, const WString& callIdText,
                                     core::IRandomAccessStream* file) = 0;
    virtual void getDeferredResponse(ComPtr<core::IRandomAccessStream>& stream, host::IInfoBaseContext* context,
                                     std::int32_t syncId, const WString& callIdText) = 0;
    virtual std::uint32_t moveUserMessages(host::IInfoBaseContext* context) = 0;
    virtual void setRefreshCookies(host::IInfoBaseContext* context, host::IHttpResponse* response) = 0;
};

// Listener of the events of the thread's infobase context.
struct IInfoBaseContextListener : core::IUnknown {
    static constexpr Guid iid = core::guid("5D066DB5-30BF-441A-BA54-F2EC12094E71");
    virtual void onContextEvent1(core::IUnknown* object) = 0;
    virtual void onContextEvent2(core::IUnknown* object) = 0;
    virtual void onBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) = 0;
    virtual void onContextEvent4(core::IUnknown* object) noexcept = 0;
    virtual void onContextEvent5(core::IUnknown* object) = 0;
    virtual void onContextEvent6(core::IUnknown* object) noexcept = 0;
};

// The events of the calling thread's infobase context (reached through
// IInfoBaseContextService::current only).
struct IInfoBaseContextEvents : core::IUnknown {
    virtual void notifyContextEvent1(core::IUnknown* object) = 0;
    virtual void notifyContextEvent2(core::IUnknown* object) = 0;
    virtual void notifyBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) = 0;
    virtual void notifyContextEvent4(core::IUnknown* object) noexcept = 0;
    virtual void notifyContextEvent5(core::IUnknown* object) = 0;
    virtual void notifyContextEvent6(core::IUnknown* object) noexcept = 0;
    virtual std::uint64_t addListener(IInfoBaseContextListener* listener) = 0;
    virtual void removeListener(IInfoBaseContextListener* listener) = 0;
};

// Whether the calling thread runs inside an infobase context.
struct IInfoBaseContextService : core::IUnknown {
    static constexpr Guid iid = core::guid("0DFFB054-BD38-4C3F-9DC9-1793BE93F967");
    static constexpr Guid clsid = core::guid("8B680A0F-B4F8-488D-A5BB-CA1FAA4D121E");
    virtual IInfoBaseContextEvents* current() = 0;
    virtual void begin() = 0;
    virtual void end() = 0;
};

// The one argument of every resource-server handler.
struct IRequestContextBase1 : core::IUnknown {
    static constexpr Guid iid = core::guid("C6D7DAD0-8FF5-4E6A-B154-74592DB34C78");
};
struct IRequestContextBase2 : IRequestContextBase1 {
    static constexpr Guid iid = core::guid("BB8EDEF4-82F9-49FB-BE6F-DA7ECB63E1BB");
    using BaseInterface = IRequestContextBase1;
};
struct IRequestContextBase3 : IRequestContextBase2 {
    static constexpr Guid iid = core::guid("9164BB3C-4020-406B-B09B-5E4A6392DA26");
    using BaseInterface = IRequestContextBase2;
};
struct IRequestContext : IRequestContextBase3 {
    static constexpr Guid iid = core::guid("DB8D07AC-E1B5-477E-A6D0-96F4101AE765");
    using BaseInterface = IRequestContextBase3;
    virtual void getApplicationName(WString& name) = 0;
    virtual const WString& getRelativePath() = 0;
    virtual host::IHttpRequest* getRequest() = 0;
    virtual host::IHttpResponse* getResponse() = 0;
    virtual ComPtr<core::IUnknown> getKeboSource() = 0;
    virtual ComPtr<core::IUnknown> getSerializationParent() = 0;
    virtual void getCallTarget(ComPtr<core::IUnknown>& target) = 0;
    virtual void getCallSerializers(ComPtr<core::IUnknown>& serializers) = 0;
    virtual const Guid& getSessionId() = 0;
    // The infobase context; raises core::IllegalStateException when the call has none.
    virtual host::IInfoBaseContext* getInfoBaseContext() = 0;
    // The infobase context, or null when the call has none.
    virtual host::IInfoBaseContext* findInfoBaseContext() = 0;
};

// A resource server bound to a path.
struct IPontrelServer : core::IUnknown {
    static constexpr Guid iid = core::guid("113EA362-A2F9-4C4E-9CA7-FF30A918377F");
    virtual void handleRequest(IRequestContext* context) = 0;
};

}  // namespace zorv

namespace zorv {

// Opens a connection to an infobase from a connect string (a process service
// of the library).
struct IInfoBaseConnectionOpener : core::IUnknown {
    static constexpr Guid iid = core::guid("515B5637-157B-432E-BE64-84D845106C50");
    static constexpr Guid clsid = core::guid("5718AED9-A32D-4C5E-9AD1-FA6CBBF1463A");
    using ConnectionCallback = std::function<void(host::IInfoBaseContext*)>;
    virtual void open(ComPtr<host::IInfoBaseContext>& connection, const WString& connectString,
                      const WString& applicationName, std::int32_t code, const std::array<std::uint8_t, 24>& runtimeRecord,
                      const host::SeanceDebugSettings& debugSettings, const Guid* seanceId, bool flagA, bool flagB,
                      const ConnectionCallback* callback) = 0;
};

}  // namespace zorv

namespace zorv {

// A description of the running server call, as the host keeps it for the
// thread (IResourceRegistry::setCurrentCall).
struct IServerCallDescription : core::IUnknown {
    static constexpr Guid iid = core::guid("07D53564-9473-4C2C-90A1-90D20C298B72");
    virtual WString getText(std::uint32_t languageIndex) = 0;
};

}  // namespace zorv

namespace zorv {

// Publishes the library's URL map in the host's path registry.
struct IResourceRegistrar : core::IUnknown {
    static constexpr Guid iid = core::guid("0ED277F0-7037-4A99-BAE6-AACB302A20F1");
    virtual void registerAll(host::IResourceRegistry* registry) = 0;
    virtual void unregisterAll(host::IResourceRegistry* registry) = 0;
};

}  // namespace zorv
