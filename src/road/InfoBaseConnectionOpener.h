// The infobase connection opener: a process service of the module.
#pragma once
#include <array>
#include <cstdint>

#include "module/ComponentGlue.h"
#include "zorv/Request.h"

namespace zorvcore {

inline constexpr Guid CLSID_InfoBaseConnectionOpener = zorv::IInfoBaseConnectionOpener::clsid;

// Opens an infobase connection through the runtime environment, checks the
// configuration version and tells the callback of the new connection.
class InfoBaseConnectionOpener : public CountedObject<zorv::IInfoBaseConnectionOpener> {
public:
    void open(core::ComPtr<host::IInfoBaseContext>& connection, const WString& connectString,
              const WString& applicationName, std::int32_t code, const std::array<std::uint8_t, 24>& runtimeRecord,
              const host::SeanceDebugSettings& debugSettings, const Guid* seanceId, bool flagA, bool flagB,
              const ConnectionCallback* callback) override;

private:
    ModuleLock lock_;
};

}  // namespace zorvcore
