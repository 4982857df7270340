/*
 * Runs one command through the shared CallTargetCommand template, with a struct naming the
 * serializer getter, the call and the writer. The call hands nothing to the answer record, so the
 * writer gets the record as the template made it.
 */
#include "servers/querywizard/QueryWizardCommands.h"

#include "host/ReportDocuments.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {
namespace {

struct ConnectToExternalDataProcessor
    : CallTargetCommand<ConnectToExternalDataProcessor, host::IQueryWizardSerializer, void, host::QueryWizardAnswer> {
    static constexpr auto serializer = &host::ICallSerializers::getQueryWizardSerializer;
    static constexpr auto call = [](host::ICallTarget* target, host::QueryWizardAnswer&) {
        target->ConnectToExternalDataProcessor();
    };
    static constexpr auto write = &host::IQueryWizardSerializer::writeConnectToExternalDataProcessorResult;
    // Asks the template to take the call target before it fetches the serializers.
    static constexpr Options options{.callTarget = CallTargetTaken::BeforeSerializers};
};

}  // namespace

void QueryWizardCommands::connectToExternalDataProcessor(zorv::IRequestContext* context) {
    ConnectToExternalDataProcessor::run(context);
}

}  // namespace zorvcore
