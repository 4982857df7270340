// The file infobase built into the executable (module "BackendComponent").
#pragma once

namespace backend {

// Lists the component for every host process of the executable
// (core::add_built_in_module): a process that registers the platform's
// services then publishes the seance pool, the storage's durability, the
// configurations of the open infobases and the file infobase service.
void addBuiltInModule();

}  // namespace backend
