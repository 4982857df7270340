// The infobase service through which the host hands each request to the
// library, the call object of one request, and the request helpers they
// share.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>

#include "ComponentGlue.h"
#include "core/Exception.h"
#include "core/Locale.h"
#include "host/RequestServices.h"
#include "zorv/Entry.h"
#include "zorv/Request.h"

namespace zorvcore {

inline constexpr Guid CLSID_InfoBasePontrelSupport = zorv::CLSID_InfoBasePontrelSupport;

// Key prefix of the deferred answers in a seance's settings storage.
inline constexpr std::string_view kDeferredResponsePrefix = "zorv_deferred_response";
core::NString deferredResponseKey(std::int32_t syncId, const WString& callIdText);

class InfoBasePontrelSupport : public UncountedObject<zorv::IInfoBasePontrelSupport> {
public:
    void executeCall(core::ComPtr<host::IAnswerObject>& answer, zorv::IInfoBaseCallHandler* handler,
                     core::IUnknown* request, host::IResponseFactory* factory) override;
    void executeCallMapped(core::ComPtr<host::IAnswerObject>& answer, core::IUnknown* handler,
                           core::IUnknown* request, host::IResponseFactory* factory) override;
    void createResponse(core::ComPtr<core::IRandomAccessStream>& stream, zorv::IInfoBaseCallHandler* handler,
                        core::IRandomAccessStream* requestData, host::IResponseFactory* factory) override;
    void acceptRequest(core::ComPtr<core::IUnknown>& result, zorv::IInfoBaseCallHandler* handler,
                       core::IUnknown* request, host::IResponseFactory* factory, const Guid& sessionId,
                       std::uint32_t callNumber) override;
    void createCall(core::ComPtr<zorv::IInfoBasePontrelCallable>& call, core::IUnknown* request,
                    host::IResponseFactory* factory, zorv::IInfoBaseContextProvider* provider, const Guid& sessionId,
                    const WString& callIdText, bool detach) override;
    void setSessionHeader(host::IHttpResponse* response, const Guid& sessionId) override;
    void setIbSessionCookie(host::IHttpResponse* response, const Guid& sessionId) override;
    void composeConnectString(host::IHttpRequest* request, WString& connectString) override;
    void putDeferredResponse(host::IInfoBaseContext* context, std::int32_t syncId, const WString& callIdText,
                             core::IRandomAccessStream* file) override;
    void getDeferredResponse(core::ComPtr<core::IRandomAccessStream>& stream, host::IInfoBaseContext* context,
                             std::int32_t syncId, const WString& callIdText) override;
    std::uint32_t moveUserMessages(host::IInfoBaseContext* context) override;
    void setRefreshCookies(host::IInfoBaseContext* context, host::IHttpResponse* response) override;
};

// The module's infobase service. It keeps no state, so one instance serves
// every caller inside the library.
InfoBasePontrelSupport& infoBaseService();

// The call object of one request: attaches it to its seance, orders it by
// synchronisation id, runs the resource server or replays a stored answer,
// maps failures to answers and keeps the final answer of an ordered request.
class InfoBasePontrelCallable : public CountedObject<zorv::IInfoBasePontrelCallable, zorv::IInfoBaseContextProvider> {
public:
    InfoBasePontrelCallable(core::IUnknown* request, host::IResponseFactory* factory,
                            zorv::IInfoBaseContextProvider* provider, const Guid& sessionId, const WString& callIdText,
                            bool detach);

    void call(core::ComPtr<core::IUnknown>& answer) override;
    WString getCallIdText() override { return callIdText_; }
    bool abandon() override;
    core::ComPtr<host::ICallResponse> getResult() override;
    core::ComPtr<host::IInfoBaseContext> getInfoBaseContext() override;

    enum State : std::uint32_t { kRunning = 0, kAbandoned = 1, kCompleted = 2 };

private:
    class RequestContextRun;
    core::ComPtr<host::ICallResponse> run(std::int32_t& syncId, std::uint32_t& method);
    core::ComPtr<host::ICallResponse> mapFailure(std::uint32_t method);

    WString callIdText_;
    core::ComPtr<core::IUnknown> request_;
    core::ComPtr<host::IHttpRequest> http_;
    core::ComPtr<host::IResponseFactory> factory_;
    core::ComPtr<zorv::IInfoBaseContextProvider> provider_;
    Guid sessionId_;
    bool detach_;
    std::atomic<std::uint32_t> state_{kRunning};
    core::ComPtr<host::IInfoBaseContext> infoBase_;
    core::ComPtr<host::ICallResponse> result_;
};

// Request helpers shared by the call object and the infobase service.
struct BaseLocationState {
    bool set = false;
    WString previous;
};
BaseLocationState applyBaseLocation(host::IHttpRequest* request);
void restoreBaseLocation(const BaseLocationState& state);
void applyRequestLocale(const core::Locale& saved, host::IHttpRequest* request);
void restoreResourceLocale(const core::Locale& saved);
std::int32_t readRequestSyncId(host::IHttpRequest* request);
// A new answer holding the error answer of the exception, finished.
core::ComPtr<host::ICallResponse> writeExceptionResponse(host::IResponseFactory* factory, const core::Exception& e);
// True when the first segment of the path is one of the roots that belong to a seance.
bool isReservedRootSegment(const WString& path);
// The bytes of a digest as lower-case hexadecimal, high nibble first.
WString hexDigest(std::span<const std::uint8_t> digest);

}  // namespace zorvcore
