// Keeps the module loaded while an object that holds the lock lives.
#pragma once
#include "module/CoreNames.h"
#include "module/ZorvModule.h"

namespace zorvcore {

// Keeps the module locked for the lifetime of the object that holds it.
struct ModuleLock {
    ModuleLock() { lockModule(); }
    ~ModuleLock() { unlockModule(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace zorvcore
