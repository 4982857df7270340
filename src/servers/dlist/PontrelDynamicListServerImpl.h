// The resource `dlist`: the dynamic lists of open forms. `query` answers a
// fragment of a list's rows, `saveSettings` keeps a list's settings,
// `tableName` and `tableInfo` translate between a table's identity and its
// name, `getEmptyASSParam` answers an empty settings-source parameter.
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelDynamicListServerImpl : public CommandTableServer<PontrelDynamicListServerImpl> {
public:
    PontrelDynamicListServerImpl();
    static const Entry kCommands[];

    void query(zorv::IRequestContext* context);
    void saveSettings(zorv::IRequestContext* context);
    void tableName(zorv::IRequestContext* context);
    void tableInfo(zorv::IRequestContext* context);
    void getEmptyASSParam(zorv::IRequestContext* context);
};

}  // namespace zorvcore
