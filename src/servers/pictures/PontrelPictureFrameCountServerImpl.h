// The resource `getPictureFrameCount`: the number of frames of the picture
// at a temporary-storage or infobase address (0 for a still picture).
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelPictureFrameCountServerImpl : public CommandTableServer<PontrelPictureFrameCountServerImpl> {
public:
    PontrelPictureFrameCountServerImpl();
    static const Entry kCommands[];

    static void countPictureFrames(zorv::IRequestContext* context);

protected:
    bool hasDefaultHandler() const override { return true; }
    void defaultHandler(zorv::IRequestContext* context) override { countPictureFrames(context); }
};

}  // namespace zorvcore
