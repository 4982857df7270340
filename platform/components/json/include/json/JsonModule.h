// The JSON component built into the executable (module "JsonComponent").
#pragma once

namespace json {

// Lists the component for every host process of the executable
// (core::add_built_in_module): its text reader, token reader and writer
// become creatable by class id in a process that registers the platform's
// services.
void addBuiltInModule();

}  // namespace json
