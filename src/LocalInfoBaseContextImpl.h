// The in-process infobase of file mode: the factory that makes one local
// context per local connection, and the context that opens the infobase
// connection lazily and runs the calls of the client protocol in it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "ComponentGlue.h"
#include "SeanceDebugSettings.h"
#include "zorv/Entry.h"
#include "zorv/Request.h"

namespace zorvcore {

// What the host sets on a local connection; read when a context is made and
// for every request.
struct LocalInfoBaseSettings {
    WString applicationName;
    WString tempFilesPath;
    std::uint32_t debugMode = 0;
    WString debuggerAddress;
    std::uint8_t attach = 0;
    std::uint8_t openFlag = 0;
    std::uint8_t runInline = 0;
    zorv::LocalConnectionCallbacks callbacks;
};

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

class LocalInfoBaseContextFactory : public CountedObject<ILocalInfoBaseContextFactory> {
public:
    explicit LocalInfoBaseContextFactory(std::shared_ptr<LocalInfoBaseSettings> settings)
        : settings_(std::move(settings)) {}
    core::ComPtr<ILocalInfoBaseContext> createContext(const WString& connectString,
                                                      const SeanceDebugSettings& debug) override;
    const std::shared_ptr<LocalInfoBaseSettings>& settings() const { return settings_; }

private:
    std::shared_ptr<LocalInfoBaseSettings> settings_;
    std::atomic<std::uint32_t> contextCounter_{0};
};

// The connect string as a trace record may show it: the password masked.
WString maskConnectStringPassword(const WString& connectString);

}  // namespace zorvcore
