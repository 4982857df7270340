/*
 * Declares three print-batch commands as structs that CallTargetCommand runs. A common base fixes
 * the serializer and the reading of the batch, and each command adds its own call and the way its
 * result is answered. The batch's mode decides in two of them whether the call target is reached.
 */
#include "servers/representablebatch/PrintBatchCommands.h"

#include "host/ReportDocuments.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {
namespace {

using host::ICallTarget;
using host::IPrintBatchSerializer;
using host::PrintBatchParameters;

// Whether the call target prints the batch of this mode (else the client does).
bool printedByTarget(const PrintBatchParameters& batch) { return batch.mode <= 1; }

// Command is the concrete struct itself, passed down so that the template can find its static
// members. The options are named kOptions here and each command declares its own `options` from
// them, since Print needs one more setting.
template <class Command, class Result>
struct PrintBatchCommand : CallTargetCommand<Command, IPrintBatchSerializer, PrintBatchParameters, Result> {
    using Base = CallTargetCommand<Command, IPrintBatchSerializer, PrintBatchParameters, Result>;
    static constexpr auto serializer = &host::ICallSerializers::getPrintBatchSerializer;
    static constexpr auto read = &IPrintBatchSerializer::readPrintBatchParameters;
    static constexpr typename Base::Options kOptions{.callTarget = Base::CallTargetTaken::BeforeSerializers};
};

struct Print : PrintBatchCommand<Print, WString> {
    // False (204, no body) when the client prints the batch itself.
    static constexpr auto call = [](ICallTarget* target, PrintBatchParameters& batch, WString& text) {
        // Mode 1 goes on to the call target; mode 2 returns here and leaves the text untouched.
        if (!printedByTarget(batch)) return false;
        target->print(batch, text);
        return true;
    };
    // The text is answered as a simple result, so this command names no `write` function.
    static constexpr Options options{.callTarget = kOptions.callTarget, .simpleResult = true};
};

struct WriteFileForPrinting : PrintBatchCommand<WriteFileForPrinting, host::DataObjectList> {
    static constexpr auto call = [](ICallTarget* target, PrintBatchParameters& batch, host::DataObjectList& files) {
        // The lambda returns nothing, so it can't decline the answer as Print does: for mode 2 the
        // list is written just as it was handed in.
        if (printedByTarget(batch)) target->writeFileForPrinting(batch, files);
    };
    static constexpr auto write = &IPrintBatchSerializer::writePrintBatchFiles;
    static constexpr Options options = kOptions;
};

struct WriteFile : PrintBatchCommand<WriteFile, host::DataObjectList> {
    // Bound directly to the call target's method, so no mode check comes between.
    static constexpr auto call = &ICallTarget::writeFile;
    static constexpr auto write = &IPrintBatchSerializer::writePrintBatchFiles;
    static constexpr Options options = kOptions;
};

}  // namespace

void PrintBatchCommands::print(zorv::IRequestContext* context) { Print::run(context); }
void PrintBatchCommands::writeFileForPrinting(zorv::IRequestContext* context) { WriteFileForPrinting::run(context); }
void PrintBatchCommands::writeFile(zorv::IRequestContext* context) { WriteFile::run(context); }

}  // namespace zorvcore
