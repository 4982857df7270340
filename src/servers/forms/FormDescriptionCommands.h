// The description answers of forms, which depend only on the configuration:
// getModule, elements, layouter, dataDescrWMethods, descriptions, bpPointValuesList.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class FormDescriptionCommands {
public:
    static void getModule(zorv::IRequestContext* context);
    static void elements(zorv::IRequestContext* context);
    static void layouter(zorv::IRequestContext* context);
    static void dataDescrWMethods(zorv::IRequestContext* context);
    static void descriptions(zorv::IRequestContext* context);
    static void bpPointValuesList(zorv::IRequestContext* context);
};

}  // namespace zorvcore
