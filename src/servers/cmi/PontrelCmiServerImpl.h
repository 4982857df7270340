// The resource `cmi`: the command interface of a started client. The "cmd"
// query parameter selects a settings command; any other request is routed
// by the first path segment to a path command.
#pragma once
#include <mutex>

#include "answers/CommandTableServer.h"
#include "answers/PathSegmentIterator.h"

namespace zorvcore {

class PontrelCmiServerImpl : public CountedCommandTableServer<PontrelCmiServerImpl> {
public:
    PontrelCmiServerImpl();
    static const Entry kCommands[];

    void loadSettings(zorv::IRequestContext* context);
    void saveSettings(zorv::IRequestContext* context);

    // The default handler: the path commands, compared exactly.
    void handlePath(zorv::IRequestContext* context);

    // Guards the making of a seance's evaluation context, so that concurrent
    // first evaluations make one.
    std::mutex& evaluationGuard() { return evaluationGuard_; }

protected:
    bool hasDefaultHandler() const override { return true; }
    void defaultHandler(zorv::IRequestContext* context) override { handlePath(context); }

private:
    std::mutex evaluationGuard_;
};

}  // namespace zorvcore
