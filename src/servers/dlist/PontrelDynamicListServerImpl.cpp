/*
 * Publishes the dynamic-list commands as a table of HTTP method, name and member function, which
 * the CommandTableServer base receives on construction. Each member function requires a session
 * and then forwards the context to the class that does the work: list commands, table names or the
 * settings-source parameter.
 */
#include "servers/dlist/PontrelDynamicListServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/dlist/DynamicListCommands.h"
#include "servers/dlist/SettingsSourceParamCommand.h"
#include "servers/dlist/TableNameCommands.h"
#include "servers/shared/SessionRequirement.h"

namespace zorvcore {

ZORV_CLASS_RECORD(dynamicListServer, &CLSID_PontrelDynamicListServerImpl,
                  &createNotAggregatable<PontrelDynamicListServerImpl>, core::kClassKindUncounted)

const PontrelDynamicListServerImpl::Entry PontrelDynamicListServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"query", &PontrelDynamicListServerImpl::query},
    {host::kMethodPost, 0, u"saveSettings", &PontrelDynamicListServerImpl::saveSettings},
    {host::kMethodGet, 0, u"tableName", &PontrelDynamicListServerImpl::tableName},
    {host::kMethodGet, 0, u"tableInfo", &PontrelDynamicListServerImpl::tableInfo},
    {host::kMethodGet, 0, u"getEmptyASSParam", &PontrelDynamicListServerImpl::getEmptyASSParam},
    {0, 0, nullptr, nullptr},
};

// The base gets the static table, whose last row of zeros and nulls closes it.
PontrelDynamicListServerImpl::PontrelDynamicListServerImpl() : CommandTableServer(kCommands) {}

// The lists, their settings and the tables are the application's: a session's only.
void PontrelDynamicListServerImpl::query(zorv::IRequestContext* context) {
    // Stands before the command, so that a refusal comes before the request body is read.
    requireSession(context);
    DynamicListCommands::query(context);
}

void PontrelDynamicListServerImpl::saveSettings(zorv::IRequestContext* context) {
    // Checked first here too, because the command changes stored settings.
    requireSession(context);
    DynamicListCommands::saveSettings(context);
}

void PontrelDynamicListServerImpl::tableName(zorv::IRequestContext* context) {
    requireSession(context);
    TableNameCommands::tableName(context);
}

void PontrelDynamicListServerImpl::tableInfo(zorv::IRequestContext* context) {
    requireSession(context);
    TableNameCommands::tableInfo(context);
}

// Needs a session like the others, although its answer is an empty parameter.
void PontrelDynamicListServerImpl::getEmptyASSParam(zorv::IRequestContext* context) {
    requireSession(context);
    SettingsSourceParamCommand::getEmptyASSParam(context);
}

}  // namespace zorvcore
