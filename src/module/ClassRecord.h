// The class records of the module and their link into its class list.
#pragma once
#include "core/Component.h"
#include "module/CoreNames.h"
#include "module/ZorvModule.h"

namespace zorvcore {

namespace detail {
inline const char16_t* noObjectDescription() { return nullptr; }
inline const void* noCategoryMap() { return nullptr; }
inline void noClassHook(bool) {}
inline const void* noFurtherFunction() { return nullptr; }
}  // namespace detail

// The module's class-record format with the values every record of this
// library shares; `serviceIid` only for kind 2. Constant, so a record is
// complete before any initialiser links it.
constexpr core::RODE_ClassRecord makeClassRecord(const Guid* clsid, core::InstanceCreator creator,
                                                 std::uint32_t kind, const Guid* serviceIid = nullptr) {
    return core::RODE_ClassRecord{clsid,
                                  nullptr,
                                  &core::createClassFactory,
                                  creator,
                                  nullptr,
                                  0,
                                  &detail::noObjectDescription,
                                  &detail::noCategoryMap,
                                  &detail::noClassHook,
                                  kind,
                                  &detail::noFurtherFunction,
                                  kind == core::kClassKindService ? serviceIid : nullptr,
                                  kModuleName,
                                  nullptr};
}

// Links a record into the module's list when its unit is initialised.
struct ClassRecordLink {
    explicit ClassRecordLink(core::RODE_ClassRecord& record);
};

}  // namespace zorvcore

// Declares the class record of a class in its own unit. The records are linked
// before any other static state of the module is built.
#define ZORV_CLASS_RECORD(tag, clsidPtr, creator, kind, ...)                                      \
    namespace {                                                                                  \
    constinit core::RODE_ClassRecord tag##_record = ::zorvcore::makeClassRecord(clsidPtr, creator, kind, ##__VA_ARGS__); \
    __attribute__((init_priority(1000)))::zorvcore::ClassRecordLink tag##_link(tag##_record);     \
    }
