// The resource `representablebatch`: print batches of the browser client,
// printed and written as files through the application runtime (POST only).
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelRepresentableBatchServerImpl : public CommandTableServer<PontrelRepresentableBatchServerImpl> {
public:
    PontrelRepresentableBatchServerImpl();
    static const Entry kCommands[];

    void print(zorv::IRequestContext* context);
    void writeFileForPrinting(zorv::IRequestContext* context);
    void writeFile(zorv::IRequestContext* context);
};

}  // namespace zorvcore
