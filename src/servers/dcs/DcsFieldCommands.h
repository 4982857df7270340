// The fields of a report in the settings editor: its child fields, one
// field's or several fields' descriptions, the comparison kinds of a field
// and the user fields made of expressions.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class DcsFieldCommands {
public:
    static void getChildFields(zorv::IRequestContext* context);
    // 204 without body when the report has no such field.
    static void getFieldInfo(zorv::IRequestContext* context);
    static void getFieldInfos(zorv::IRequestContext* context);
    static void getAvailableCompareKinds(zorv::IRequestContext* context);
    static void getUserFieldInfosByExpressions(zorv::IRequestContext* context);
    static void getUserFieldInfosByPresentationExpressions(zorv::IRequestContext* context);
};

}  // namespace zorvcore
