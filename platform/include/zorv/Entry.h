// The entry interfaces that the library offers to its host.
#pragma once
#include <cstdint>
#include <functional>

#include "core/Component.h"
#include "host/Answer.h"

namespace zorv {

using core::Guid;
using core::WString;

inline constexpr Guid CLSID_LocalInfoBasePontrelConnection = core::guid("F6BA7A50-0A29-4F38-BEF9-191835407CEA");
inline constexpr Guid CLSID_InfoBasePontrelSupport = core::guid("6F4AD95E-A940-42A6-AAEB-4B94A7451595");
inline constexpr Guid CLSID_ResourceRegistrar = core::guid("70B50AD4-D2EE-4B13-81B5-CCACCEFC7FC6");

struct DebugSettingsRecord {
    std::uint32_t mode = 0;  // 0 off, 1 TCP, 2 HTTP
    WString address;
};

struct LocalConnectionCallbacks {
    std::function<void(core::IUnknown*)> connectionCallback;
    std::function<core::IUnknown*()> debugObjectSource;
};

// The file-mode entry: the web-server extension hands every request of a
// publication to one connection.
struct ILocalInfoBasePontrelConnection : core::IUnknown {
    static constexpr Guid iid = core::guid("99D428F2-EE93-49F7-AA8B-68179386DCD7");
    static constexpr Guid iid2 = core::guid("27CAC800-AE37-4FDA-81F0-4A63CD82E2A9");
    virtual void handleRequest(core::ComPtr<host::IAnswerObject>& result, core::IUnknown* request,
                               host::IResponseFactory* responseFactory) = 0;
    virtual void setApplicationName(const WString& name) = 0;
    virtual void setTempFilesPath(const WString& path) = 0;
    virtual void setDebugSettings(const DebugSettingsRecord& settings, std::uint8_t attach) = 0;
    virtual void setOpenFlag(std::uint8_t flag) = 0;
    virtual void setRunInline(std::uint8_t runInline) = 0;
    virtual void setCallbacks(const LocalConnectionCallbacks& callbacks) = 0;
    // The bound of one upload (bytes): a file, or the parts of one kept for a seance.
    virtual void setUploadLimit(std::uint64_t bytes) = 0;
};

}  // namespace zorv
