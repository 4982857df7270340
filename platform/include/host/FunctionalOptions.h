// The functional options of an infobase and their current values, as the
// infobase context answers them (queried of host::IInfoBaseContext).
#pragma once
#include "host/CommandInterface.h"

namespace host {

struct IFunctionalOptionValues : core::IUnknown {
    static constexpr Guid iid = core::guid("7D2E9B46-1C83-4F05-A6D7-E4B09C3F5812");
    // Each option of the configuration with its value, in the configuration's
    // order: a Boolean as the number 1 or 0, a Number as a number, a String as a text.
    virtual NamedValueMap getFunctionalOptionValues() = 0;
};

}  // namespace host
