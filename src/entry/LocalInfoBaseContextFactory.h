// Makes one local context per file-mode connection.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "entry/ILocalInfoBaseContext.h"
#include "entry/LocalInfoBaseSettings.h"
#include "module/ComponentGlue.h"

namespace zorvcore {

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
