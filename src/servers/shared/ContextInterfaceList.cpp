/*
 * The interface made current is also an entry of the list set before.
 */
#include "servers/shared/ContextInterfaceList.h"

namespace zorvcore {

void setContextInterfaceList(host::ICallTarget& target) {
    target.setContextInterfaces({kCallContextInterface, kFormContextInterface});
    target.setContextInterface(kFormContextInterface);
}

}  // namespace zorvcore
