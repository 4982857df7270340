// The resource `uobjects`: the object lists of a seance's forms, sent a
// fragment at a time, sorted, searched for rows, and searched with results
// that the client may fetch later.
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelUObjectsServerImpl : public CommandTableServer<PontrelUObjectsServerImpl> {
public:
    PontrelUObjectsServerImpl();
    static const Entry kCommands[];

    void getFragment(zorv::IRequestContext* context);
    void sort(zorv::IRequestContext* context);
    void find(zorv::IRequestContext* context);
    void asynchSearchStart(zorv::IRequestContext* context);
    void asynchSearchFetch(zorv::IRequestContext* context);
};

}  // namespace zorvcore
