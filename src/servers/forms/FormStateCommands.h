// The commands that hand the forms component a form's state or the client's
// notices: saving settings, failures, moved elements, types, closed forms.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class FormStateCommands {
public:
    static void savingSettingsParams(zorv::IRequestContext* context);
    static void synchException(zorv::IRequestContext* context);
    static void logFormElementMove(zorv::IRequestContext* context);
    static void queryTypesAvailability(zorv::IRequestContext* context);
    static void processFormsClose(zorv::IRequestContext* context);
};

}  // namespace zorvcore
