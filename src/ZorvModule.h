// The module object of zorvbase and its resource bundle.
#pragma once
#include "core/Component.h"
#include "core/ResourceBundle.h"

namespace zorvcore {

inline constexpr const char* kModuleName = "zorvbase";
inline constexpr const char* kModuleVersion = "8.3.19.1229";

core::RODE_Module& module();
const core::RODE_ResourceBundle& moduleBundle();

// Whether the library entry has attached the module (and not yet detached it).
bool isModuleAttached();

// A broken precondition: raises core::IllegalStateException with the module
// name, the source line and unit, and the failed expression.
[[noreturn]] void throwAssertionFailure(int line, const char* file, const char* expression);

// Objects that must keep the module loaded hold a lock on it while they live.
void lockModule();
void unlockModule();
long moduleLockCount();

}  // namespace zorvcore

extern "C" __attribute__((visibility("default"))) void RODE_Main(core::RODE_Process* process,
                                                                  core::RODE_ClassRegistrar* registrar,
                                                                  int operation);
