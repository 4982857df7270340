// Settings of the module that are not per request.
#pragma once
#include <string>
#include <vector>

#include "core/Strings.h"

namespace zorvcore {

struct ModuleSettings {
    // The password that asks the infobase for operating-system authentication
    // when a request carries neither user nor password.
    core::WString osAuthenticationPassword = u"#LKTNHOG#";
    // The component modules a file infobase needs; a missing one fails the
    // local context with 500.
    std::vector<std::string> fileInfoBaseComponents = {"BackendComponent"};
};

// The module's settings; set by the host before requests arrive.
ModuleSettings& moduleSettings();

}  // namespace zorvcore
