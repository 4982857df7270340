/*
 * Constructs the process with this module and the local infobase's thread pool type.
 */
#include "entry/LocalInfoBaseProcess.h"

#include "module/ZorvModule.h"

namespace zorvcore {

LocalInfoBaseProcess::LocalInfoBaseProcess() : core::Process(kLocalInfoBaseThreadPool, &zorvcore::module()) {}

LocalInfoBaseProcess::~LocalInfoBaseProcess() = default;

}  // namespace zorvcore
