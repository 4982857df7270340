// The commands of an open form's elements: layout, type restrictions, user
// settings, presentations, element settings, synchronisation.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class FormElementCommands {
public:
    static void queryLayouter(zorv::IRequestContext* context);
    static void queryTypeRestriction(zorv::IRequestContext* context);
    static void clearUserSettings(zorv::IRequestContext* context);
    static void queryTRProperties(zorv::IRequestContext* context);
    static void queryElementsPresentation(zorv::IRequestContext* context);
    static void saveElementSettings(zorv::IRequestContext* context);
    static void synchronize(zorv::IRequestContext* context);
};

}  // namespace zorvcore
