// The call object of one request: attaches it to its seance, orders it by
// synchronisation id, runs the resource server or replays a stored answer,
// maps failures to answers and keeps the final answer of an ordered request.
#pragma once
#include <atomic>
#include <cstdint>

#include "host/RequestServices.h"
#include "module/ComponentGlue.h"
#include "zorv/Entry.h"
#include "zorv/Request.h"

namespace zorvcore {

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

}  // namespace zorvcore
