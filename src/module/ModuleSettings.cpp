/*
 * Holds the module's one settings object, built on first use.
 */
#include "module/ModuleSettings.h"

namespace zorvcore {

ModuleSettings& moduleSettings() {
    static ModuleSettings settings;
    return settings;
}

}  // namespace zorvcore
