// The infobase service through which the host hands each request to the
// library: it builds the call object of a request, runs it through the
// host's call handler, and keeps the session values of the road (deferred
// answers, messages, refresh values).
#pragma once
#include <cstdint>
#include <string_view>

#include "host/RequestServices.h"
#include "module/ComponentGlue.h"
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

}  // namespace zorvcore
