// The module object of zorvbase, its resource bundle and its precondition check.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/Component.h"
#include "core/ResourceBundle.h"
#include "core/Strings.h"
#include "module/SourceUnit.h"

namespace zorvcore {

inline constexpr const char* kModuleName = "zorvbase";
inline constexpr const char* kModuleVersion = "8.3.19.1229";

core::RODE_Module& module();
const core::RODE_ResourceBundle& moduleBundle();
// A text of the module's bundle by its key.
core::WString loadModuleString(std::string_view key);

// The language of the process (an index of the platform's language list); 0 without a process.
std::uint32_t processLanguageIndex();

// Whether the library entry has attached the module (and not yet detached it).
bool isModuleAttached();

// A broken precondition: raises core::IllegalStateException with the module
// name, the source line and unit of the caller, and the failed expression.
[[noreturn]] void throwAssertionFailure(const char* expression,
                                        SourceLocation where = SourceLocation::current());

// A broken argument: raises core::IllegalArgumentException in the same form.
[[noreturn]] void throwIllegalArgument(const char* expression,
                                       SourceLocation where = SourceLocation::current());

// Objects that must keep the module loaded hold a lock on it while they live.
void lockModule();
void unlockModule();
long moduleLockCount();

}  // namespace zorvcore

extern "C" __attribute__((visibility("default"))) void RODE_Main(core::RODE_Process* process,
                                                                  core::RODE_ClassRegistrar* registrar,
                                                                  int operation);
