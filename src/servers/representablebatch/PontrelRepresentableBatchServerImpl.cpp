/*
 * Maps three POST command names to handler methods through a static table that the constructor
 * gives to CommandTableServer. Each handler passes its request context straight on to the
 * PrintBatchCommands function of the same name, and the class adds no state of its own.
 */
#include "servers/representablebatch/PontrelRepresentableBatchServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/representablebatch/PrintBatchCommands.h"

namespace zorvcore {

ZORV_CLASS_RECORD(representableBatchServer, &CLSID_PontrelRepresentableBatchServerImpl,
                  &createNotAggregatable<PontrelRepresentableBatchServerImpl>, core::kClassKindUncounted)

const PontrelRepresentableBatchServerImpl::Entry PontrelRepresentableBatchServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"print", &PontrelRepresentableBatchServerImpl::print},
    {host::kMethodPost, 0, u"writeFileForPrinting", &PontrelRepresentableBatchServerImpl::writeFileForPrinting},
    {host::kMethodPost, 0, u"writeFile", &PontrelRepresentableBatchServerImpl::writeFile},
    {0, 0, nullptr, nullptr},
};

// The table has static storage, so one copy serves every instance. Its last row has no name and no
// handler, so a new command belongs above it.
PontrelRepresentableBatchServerImpl::PontrelRepresentableBatchServerImpl() : CommandTableServer(kCommands) {}

void PontrelRepresentableBatchServerImpl::print(zorv::IRequestContext* context) { PrintBatchCommands::print(context); }
void PontrelRepresentableBatchServerImpl::writeFileForPrinting(zorv::IRequestContext* context) {
    PrintBatchCommands::writeFileForPrinting(context);
}
void PontrelRepresentableBatchServerImpl::writeFile(zorv::IRequestContext* context) {
    PrintBatchCommands::writeFile(context);
}

}  // namespace zorvcore
