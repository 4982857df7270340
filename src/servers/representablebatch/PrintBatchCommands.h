// The commands of print batches: each reads the batch from the body with the
// print-batch serializer; the batch's mode tells whether the call target
// prints it (modes 0 and 1) or the client does.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class PrintBatchCommands {
public:
    // The text the call target prints; for a mode above 1 nothing is
    // called and the answer is 204 without body.
    static void print(zorv::IRequestContext* context);
    // The batch's files for printing; for a mode above 1 an empty list,
    // without calling the call target.
    static void writeFileForPrinting(zorv::IRequestContext* context);
    // The batch's files, whatever the mode.
    static void writeFile(zorv::IRequestContext* context);
};

}  // namespace zorvcore
