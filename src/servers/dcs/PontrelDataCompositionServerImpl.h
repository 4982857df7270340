// The resource `dcs`: the report-settings dialogs of the browser client.
// The "cmd" query parameter selects a command; each makes the call
// description "dcs.<command>" current while it runs.
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

// Passes itself to the base as template argument, so that the table's entries can point to member
// functions of this very class. It adds no data members: an instance carries nothing from one
// request to the next.
class PontrelDataCompositionServerImpl : public CommandTableServer<PontrelDataCompositionServerImpl> {
public:
    // Gives kCommands to the base, which is all the set-up an instance needs.
    PontrelDataCompositionServerImpl();
    static const Entry kCommands[];

    // The handlers share one signature because the table stores them all in the same
    // member-pointer field. Declaring one here does not make it reachable; it also needs its row
    // in kCommands.
    void settingsExport(zorv::IRequestContext* context);
    void settingsExportWeb(zorv::IRequestContext* context);
    void settingsImport(zorv::IRequestContext* context);
    void settingsImportWeb(zorv::IRequestContext* context);
    void getChildFields(zorv::IRequestContext* context);
    void getFieldInfo(zorv::IRequestContext* context);
    void getParameters(zorv::IRequestContext* context);
    void getParametersWC(zorv::IRequestContext* context);
    void getSetupObjects(zorv::IRequestContext* context);
    void getSetupObjectSettings(zorv::IRequestContext* context);
    void getAvailableCompareKinds(zorv::IRequestContext* context);
    void getUserFieldInfosByExpressions(zorv::IRequestContext* context);
    void getUserFieldInfosByPresentationExpressions(zorv::IRequestContext* context);
    void getDefaultSettings(zorv::IRequestContext* context);
    void reportLanguage(zorv::IRequestContext* context);
    void getAppearanceTemplates(zorv::IRequestContext* context);
    void getAppearanceRestriction(zorv::IRequestContext* context);
    void getFieldInfos(zorv::IRequestContext* context);
    void getInitialInfo(zorv::IRequestContext* context);
    void startDetailsProcessingExecute(zorv::IRequestContext* context);
};

}  // namespace zorvcore
