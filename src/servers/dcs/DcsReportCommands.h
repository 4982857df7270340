// What the settings editor asks of a report as a whole: its parameters,
// setup objects, default settings, language, appearance, the editor's
// initial information and the start of a details-processing action.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class DcsReportCommands {
public:
    static void getParameters(zorv::IRequestContext* context);
    // GET: the parameter "name" of the query written back, cacheable for a
    // year; without "name" 400.
    static void getParametersWC(zorv::IRequestContext* context);
    static void getSetupObjects(zorv::IRequestContext* context);
    static void getSetupObjectSettings(zorv::IRequestContext* context);
    static void getDefaultSettings(zorv::IRequestContext* context);
    static void reportLanguage(zorv::IRequestContext* context);
    static void getAppearanceTemplates(zorv::IRequestContext* context);
    static void getAppearanceRestriction(zorv::IRequestContext* context);
    static void getInitialInfo(zorv::IRequestContext* context);
    // The call target is handed the request's infobase context.
    static void startDetailsProcessingExecute(zorv::IRequestContext* context);
};

}  // namespace zorvcore
