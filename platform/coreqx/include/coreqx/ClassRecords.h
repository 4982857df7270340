// Class records of the platform's own components, and the entry that
// registers and revokes them.
#pragma once
#include <cstdint>
#include <span>

#include "core/Component.h"

namespace core {

// The record of a class whose objects the shared class factory makes with
// `creator`; a kind-2 record is published under `serviceIid`.
inline RODE_ClassRecord classRecord(const Guid& clsid, InstanceCreator creator, std::uint32_t kind,
                                    const Guid* serviceIid, const char* moduleName) {
    return RODE_ClassRecord{
        &clsid,  nullptr, createClassFactory, creator, nullptr, 0, nullptr, nullptr, nullptr, kind,
        nullptr, serviceIid, moduleName,     nullptr,
    };
}

// The record of a class of interface I whose objects the shared class factory
// makes with `creator`, one for each creation; a service record, besides, is
// published under I's id (one object found by it, made on the first lookup).
template <class I>
RODE_ClassRecord countedClassRecord(InstanceCreator creator, const char* moduleName) {
    return classRecord(I::clsid, creator, kClassKindCounted, nullptr, moduleName);
}
template <class I>
RODE_ClassRecord serviceClassRecord(InstanceCreator creator, const char* moduleName) {
    return classRecord(I::clsid, creator, kClassKindService, &I::iid, moduleName);
}

// What a component entry does with its records: registers them (operation
// 0) or revokes them (1).
inline void registerRecords(RODE_Process* process, RODE_ClassRegistrar* registrar, std::span<RODE_ClassRecord> records,
                            int operation) {
    if (!process || !registrar) return;
    for (RODE_ClassRecord& record : records) {
        if (operation == 0) registrar->registerClass(process, record);
        else if (operation == 1) registrar->revokeClass(process, record);
    }
}

}  // namespace core
