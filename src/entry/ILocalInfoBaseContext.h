// The in-process infobase of a file-mode connection, and its factory.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "debug/SeanceDebugSettings.h"
#include "host/InfoBase.h"
#include "zorv/Request.h"

namespace zorvcore {

using core::Guid;
using core::WString;

struct ILocalInfoBaseContext : core::IUnknown {
    static constexpr Guid iid = core::guid("CAB01B7F-1183-4570-8242-D4E408143191");
    static constexpr Guid iid2 = core::guid("A0C3146D-59DF-4EDF-B237-6A35E84E7047");
    virtual std::uint32_t getContextId() = 0;
    virtual bool hasConnection() = 0;
    // The infobase connection, opened when needed.
    virtual core::ComPtr<host::IInfoBaseContext> getConnection() = 0;
    virtual void runInContext(core::ComPtr<core::IUnknown>& out, zorv::IInfoBasePontrelCallable* callable,
                              std::uint32_t callId) = 0;
    virtual bool isValid() = 0;
    virtual void invalidateIfSessionAttached() = 0;
    virtual void close() = 0;
    // Opens or revalidates the connection for a seance.
    virtual void prepareForSession(const Guid& sessionId) = 0;
};

struct ILocalInfoBaseContextFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("4E80F4AA-CFB1-411C-92BF-7253BDBD379D");
    // A new context for the connect string of the first request.
    virtual core::ComPtr<ILocalInfoBaseContext> createContext(const WString& connectString,
                                                              const SeanceDebugSettings& debug) = 0;
};

}  // namespace zorvcore
