// The commands of PDF documents: each reads its record from the body with
// the pdf serializer, hands it to the call target's operation of the same
// name and writes the result back with the serializer.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class PdfCommands {
public:
    static void writeAttachments(zorv::IRequestContext* context);
    static void writeAttachmentsDeletion(zorv::IRequestContext* context);
    static void writeSignature(zorv::IRequestContext* context);
    static void getAttachments(zorv::IRequestContext* context);
    static void getSignatureDescriptions(zorv::IRequestContext* context);
    static void verifySignatures(zorv::IRequestContext* context);
    static void writeRepresentationObject(zorv::IRequestContext* context);
};

}  // namespace zorvcore
