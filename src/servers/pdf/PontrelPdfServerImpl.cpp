/*
 * Publishes seven PDF commands by name and hands each one on to the function of the same name in
 * PdfCommands. The base class gets the command table from the constructor, and each row pairs a
 * POST method and a command name with the member that serves it. The members keep no state and
 * pass the request context through unchanged, so reading the request and writing the answer are
 * left to PdfCommands.
 */
#include "servers/pdf/PontrelPdfServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/pdf/PdfCommands.h"

namespace zorvcore {

ZORV_CLASS_RECORD(pdfServer, &CLSID_PontrelPdfServerImpl, &createNotAggregatable<PontrelPdfServerImpl>,
                  core::kClassKindUncounted)

const PontrelPdfServerImpl::Entry PontrelPdfServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"writeAttachments", &PontrelPdfServerImpl::writeAttachments},
    {host::kMethodPost, 0, u"writeAttachmentsDeletion", &PontrelPdfServerImpl::writeAttachmentsDeletion},
    {host::kMethodPost, 0, u"writeSignature", &PontrelPdfServerImpl::writeSignature},
    {host::kMethodPost, 0, u"getAttachments", &PontrelPdfServerImpl::getAttachments},
    {host::kMethodPost, 0, u"getSignatureDescriptions", &PontrelPdfServerImpl::getSignatureDescriptions},
    {host::kMethodPost, 0, u"verifySignatures", &PontrelPdfServerImpl::verifySignatures},
    {host::kMethodPost, 0, u"writeRepresentationObject", &PontrelPdfServerImpl::writeRepresentationObject},
    {0, 0, nullptr, nullptr},
};

// The table is passed without a count; its closing row of zeros and nulls marks the end, so a new
// command belongs before that row, together with a member of the handler signature.
PontrelPdfServerImpl::PontrelPdfServerImpl() : CommandTableServer(kCommands) {}

void PontrelPdfServerImpl::writeAttachments(zorv::IRequestContext* context) { PdfCommands::writeAttachments(context); }
void PontrelPdfServerImpl::writeAttachmentsDeletion(zorv::IRequestContext* context) {
    PdfCommands::writeAttachmentsDeletion(context);
}
void PontrelPdfServerImpl::writeSignature(zorv::IRequestContext* context) { PdfCommands::writeSignature(context); }
void PontrelPdfServerImpl::getAttachments(zorv::IRequestContext* context) { PdfCommands::getAttachments(context); }
void PontrelPdfServerImpl::getSignatureDescriptions(zorv::IRequestContext* context) {
    PdfCommands::getSignatureDescriptions(context);
}
void PontrelPdfServerImpl::verifySignatures(zorv::IRequestContext* context) { PdfCommands::verifySignatures(context); }
void PontrelPdfServerImpl::writeRepresentationObject(zorv::IRequestContext* context) {
    PdfCommands::writeRepresentationObject(context);
}

}  // namespace zorvcore
