/*
 * Binds the command names of the data-composition resource to the code that carries them out. The
 * constructor hands the command table to the CommandTableServer base, which works from its rows of
 * HTTP method, name and member function. Each member function only forwards the request context to
 * a static function of the same name in one of three classes: settings documents, fields, or the
 * report as a whole. The server keeps no data of its own, so whatever a command needs travels in
 * the context.
 */
#include "servers/dcs/PontrelDataCompositionServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/dcs/DcsFieldCommands.h"
#include "servers/dcs/DcsReportCommands.h"
#include "servers/dcs/DcsSettingsCommands.h"

namespace zorvcore {

// Registers the class under its class identifier together with the function that creates it, here
// one for objects that cannot be aggregated.
ZORV_CLASS_RECORD(dataCompositionServer, &CLSID_PontrelDataCompositionServerImpl,
                  &createNotAggregatable<PontrelDataCompositionServerImpl>, core::kClassKindUncounted)

using Server = PontrelDataCompositionServerImpl;

// One row for each command, with the HTTP method it is listed under. Only settingsExportWeb and
// getParametersWC are GET; both take their input from the query string, while the others are POST.
// The row of zeros and nulls closes the table, so a new command goes above it and also needs a
// member function declared in the header.
const Server::Entry Server::kCommands[] = {
    {host::kMethodPost, 0, u"settingsExport", &Server::settingsExport},
    {host::kMethodGet, 0, u"settingsExportWeb", &Server::settingsExportWeb},
    {host::kMethodPost, 0, u"settingsImport", &Server::settingsImport},
    {host::kMethodPost, 0, u"settingsImportWeb", &Server::settingsImportWeb},
    {host::kMethodPost, 0, u"getChildFields", &Server::getChildFields},
    {host::kMethodPost, 0, u"getFieldInfo", &Server::getFieldInfo},
    {host::kMethodPost, 0, u"getParameters", &Server::getParameters},
    {host::kMethodGet, 0, u"getParametersWC", &Server::getParametersWC},
    {host::kMethodPost, 0, u"getSetupObjects", &Server::getSetupObjects},
    {host::kMethodPost, 0, u"getSetupObjectSettings", &Server::getSetupObjectSettings},
    {host::kMethodPost, 0, u"getAvailableCompareKinds", &Server::getAvailableCompareKinds},
    {host::kMethodPost, 0, u"getUserFieldInfosByExpressions", &Server::getUserFieldInfosByExpressions},
    {host::kMethodPost, 0, u"getUserFieldInfosByPresentationExpressions",
     &Server::getUserFieldInfosByPresentationExpressions},
    {host::kMethodPost, 0, u"getDefaultSettings", &Server::getDefaultSettings},
    {host::kMethodPost, 0, u"reportLanguage", &Server::reportLanguage},
    {host::kMethodPost, 0, u"getAppearanceTemplates", &Server::getAppearanceTemplates},
    {host::kMethodPost, 0, u"getAppearanceRestriction", &Server::getAppearanceRestriction},
    {host::kMethodPost, 0, u"getFieldInfos", &Server::getFieldInfos},
    {host::kMethodPost, 0, u"getInitialInfo", &Server::getInitialInfo},
    {host::kMethodPost, 0, u"startDetailsProcessingExecute", &Server::startDetailsProcessingExecute},
    {0, 0, nullptr, nullptr},
};

// The table is static, so all instances share it and it outlives each of them.
Server::PontrelDataCompositionServerImpl() : CommandTableServer(kCommands) {}

// The four settings commands go to DcsSettingsCommands, which makes the call description current
// itself; nothing is set up here.
void Server::settingsExport(zorv::IRequestContext* context) { DcsSettingsCommands::settingsExport(context); }
void Server::settingsExportWeb(zorv::IRequestContext* context) { DcsSettingsCommands::settingsExportWeb(context); }
void Server::settingsImport(zorv::IRequestContext* context) { DcsSettingsCommands::settingsImport(context); }
void Server::settingsImportWeb(zorv::IRequestContext* context) { DcsSettingsCommands::settingsImportWeb(context); }
// Commands about fields, including compare kinds and user fields, go to DcsFieldCommands, so they
// are not all next to each other below.
void Server::getChildFields(zorv::IRequestContext* context) { DcsFieldCommands::getChildFields(context); }
void Server::getFieldInfo(zorv::IRequestContext* context) { DcsFieldCommands::getFieldInfo(context); }
void Server::getParameters(zorv::IRequestContext* context) { DcsReportCommands::getParameters(context); }
// Differs from getParameters in more than its method: it echoes one query parameter and asks
// nothing of a report.
void Server::getParametersWC(zorv::IRequestContext* context) { DcsReportCommands::getParametersWC(context); }
void Server::getSetupObjects(zorv::IRequestContext* context) { DcsReportCommands::getSetupObjects(context); }
void Server::getSetupObjectSettings(zorv::IRequestContext* context) {
    DcsReportCommands::getSetupObjectSettings(context);
}
void Server::getAvailableCompareKinds(zorv::IRequestContext* context) {
    DcsFieldCommands::getAvailableCompareKinds(context);
}
void Server::getUserFieldInfosByExpressions(zorv::IRequestContext* context) {
    DcsFieldCommands::getUserFieldInfosByExpressions(context);
}
void Server::getUserFieldInfosByPresentationExpressions(zorv::IRequestContext* context) {
    DcsFieldCommands::getUserFieldInfosByPresentationExpressions(context);
}
void Server::getDefaultSettings(zorv::IRequestContext* context) { DcsReportCommands::getDefaultSettings(context); }
void Server::reportLanguage(zorv::IRequestContext* context) { DcsReportCommands::reportLanguage(context); }
void Server::getAppearanceTemplates(zorv::IRequestContext* context) {
    DcsReportCommands::getAppearanceTemplates(context);
}
void Server::getAppearanceRestriction(zorv::IRequestContext* context) {
    DcsReportCommands::getAppearanceRestriction(context);
}
void Server::getFieldInfos(zorv::IRequestContext* context) { DcsFieldCommands::getFieldInfos(context); }
void Server::getInitialInfo(zorv::IRequestContext* context) { DcsReportCommands::getInitialInfo(context); }
// Exceptions from the command pass through this forwarder, as through the others, and are left to
// the caller.
void Server::startDetailsProcessingExecute(zorv::IRequestContext* context) {
    DcsReportCommands::startDetailsProcessingExecute(context);
}

}  // namespace zorvcore
