// Applies the infobase's regional settings to the process when the opener
// has opened a connection.
#pragma once
#include "host/InfoBase.h"
#include "module/ComponentGlue.h"

namespace zorvcore {

inline constexpr Guid CLSID_LocalLocaleFormatProvider = core::guid("18A68B8D-204E-4A9F-9A72-4BA668C5B234");

struct ILocalLocaleFormatProvider : core::IUnknown {
    static constexpr Guid iid = core::guid("3A6C1E94-7B25-4D08-9F31-C4E7A2B5D806");
    virtual void applyConnectionLocale(host::IInfoBaseContext* connection) = 0;
};

// The process is the calling thread's current one (the local infobase's);
// a process that keeps no settings of its own takes none of them.
class LocalLocaleFormatProvider : public UncountedObject<ILocalLocaleFormatProvider> {
public:
    void applyConnectionLocale(host::IInfoBaseContext* connection) override;
};

}  // namespace zorvcore
