// The resource `pdf`: attachments, signatures and representation objects of
// the application's PDF documents, each command one call of the application
// runtime (POST only).
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelPdfServerImpl : public CommandTableServer<PontrelPdfServerImpl> {
public:
    PontrelPdfServerImpl();
    static const Entry kCommands[];

    void writeAttachments(zorv::IRequestContext* context);
    void writeAttachmentsDeletion(zorv::IRequestContext* context);
    void writeSignature(zorv::IRequestContext* context);
    void getAttachments(zorv::IRequestContext* context);
    void getSignatureDescriptions(zorv::IRequestContext* context);
    void verifySignatures(zorv::IRequestContext* context);
    void writeRepresentationObject(zorv::IRequestContext* context);
};

}  // namespace zorvcore
