// The JSON component's class records and its entry.
#include "json/JsonModule.h"

#include "JsonClasses.h"
#include "coreqx/ClassRecords.h"
#include "host/Login.h"

namespace json {

namespace {

// Ties the component's three creators to class records and registers them through moduleMain, the
// entry that addBuiltInModule hands to the platform.
constexpr const char* kModuleName = "JsonComponent";

// Not const: a record carries the next link that RODE_Module::link writes.
core::RODE_ClassRecord records[] = {
    core::countedClassRecord<ITextReader>(createJsonTextReader, kModuleName),
    core::countedClassRecord<IJsonReader>(createJsonReader, kModuleName),
    core::countedClassRecord<IJsonWriter>(createJsonWriter, kModuleName),
};

void moduleMain(core::RODE_Process* process, core::RODE_ClassRegistrar* registrar, int operation) {
    core::registerRecords(process, registrar, records, operation);
}

}  // namespace

// Repeated calls change nothing, because add_built_in_module skips a name already listed.
void addBuiltInModule() { core::add_built_in_module(kModuleName, &moduleMain); }

}  // namespace json
