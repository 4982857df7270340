// The context interfaces a client's next call sees after a form or module call.
#pragma once
#include "host/RequestServices.h"

namespace zorvcore {

inline constexpr core::Guid kCallContextInterface = core::guid("A40F4FCB-9129-4A3A-9E68-18EF7742CD43");
inline constexpr core::Guid kFormContextInterface = core::guid("7F6672BF-2948-4823-876B-EBAE0DB0A512");

// Both interfaces as the list, then the form's as the current one.
void setContextInterfaceList(host::ICallTarget& target);

}  // namespace zorvcore
