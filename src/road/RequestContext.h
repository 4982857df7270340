// The one argument of every resource-server handler: the request, its
// answer, the path below the server's prefix, the seance and the infobase
// context; it also carries the request through its seance.
#pragma once
#include <cstdint>

#include "host/RequestServices.h"
#include "module/ComponentGlue.h"
#include "zorv/Request.h"

namespace zorvcore {

// Names of the ordering values in the seance's settings storage.
inline constexpr std::string_view kRequestSyncIdName = "zorv_request_sync_id";
inline constexpr std::string_view kRequestTxnSyncIdName = "zorv_request_txn_sync_id";

// Reads an ordering value of the seance; -1 when it is not there.
std::int32_t readSessionSyncId(host::ISettingsStorage* storage, std::string_view name);

class RequestContext final : public InterfaceMap<zorv::IRequestContext, zorv::IInfoBaseContextListener> {
public:
    RequestContext(std::int32_t requestSyncId, const WString& relativePath, host::IHttpRequest* request,
                   host::IHttpResponse* response, const Guid& sessionId, zorv::IInfoBaseContextProvider* provider);
    ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    // Not counted: lives exactly as long as the call that built it.
    Result queryInterface(const Guid& iid, void** out) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    // IRequestContext
    void getApplicationName(WString& name) override;
    const WString& getRelativePath() override { return relativePath_; }
    host::IHttpRequest* getRequest() override { return request_; }
    host::IHttpResponse* getResponse() override { return response_; }
    core::ComPtr<core::IUnknown> getKeboSource() override;
    core::ComPtr<core::IUnknown> getSerializationParent() override;
    void getCallTarget(core::ComPtr<core::IUnknown>& target) override;
    void getCallSerializers(core::ComPtr<core::IUnknown>& serializers) override;
    const Guid& getSessionId() override { return sessionId_; }
    host::IInfoBaseContext* getInfoBaseContext() override;
    host::IInfoBaseContext* findInfoBaseContext() override;

    // IInfoBaseContextListener: only the commit of a transaction acts.
    void onContextEvent1(core::IUnknown*) override {}
    void onContextEvent2(core::IUnknown*) override {}
    void onBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) override;
    void onContextEvent4(core::IUnknown*) noexcept override {}
    void onContextEvent5(core::IUnknown*) override {}
    void onContextEvent6(core::IUnknown*) noexcept override {}

    // The steps of the call object.
    void startRequest(bool attach);
    void finishRequest();
    void cancelRequest();
    // The answer of a replayed request replaces the one the call made.
    void setResponse(host::IHttpResponse* response) { response_ = response; }
    // Releases what the context holds (request guard and serialisation parents).
    void releaseObjects();

    std::int32_t requestSyncId() const { return requestSyncId_; }
    std::int32_t sessionSyncId() const { return sessionSyncId_; }
    std::int32_t sessionTxnSyncId() const { return sessionTxnSyncId_; }
    // The infobase context, when one was asked for; no failure when none.
    host::IInfoBaseContext* obtainedInfoBaseContext() const { return infoBase_.get(); }

private:
    void trace(const char16_t* function);
    void removeListener();
    void unbindGuard(bool reportFailure);

    std::int32_t requestSyncId_;
    std::int32_t sessionTxnSyncId_ = -1;
    std::int32_t sessionSyncId_ = -1;
    const WString& relativePath_;
    host::IHttpRequest* request_;
    host::IHttpResponse* response_;
    const Guid& sessionId_;
    zorv::IInfoBaseContextProvider* provider_;
    core::ComPtr<host::IInfoBaseContext> infoBase_;
    bool streamHook_ = false;
    std::uint32_t savedRequestState_ = 0;
    core::ComPtr<host::IRequestGuard> guard_;
    core::ComPtr<core::IUnknown> serializationParent_;
    core::ComPtr<core::IUnknown> ownParent_;
    bool listening_ = false;
};

}  // namespace zorvcore
