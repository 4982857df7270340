/*
 * Carries out the PDF commands by describing each one as a type instead of writing its steps out.
 * An alias of PdfCommand names the parameter record, the result type and three operations: read,
 * call and write. The shared base CallTargetCommand takes these from the type and runs them, and
 * the public functions at the end only start the matching alias.
 */
#include "servers/pdf/PdfCommands.h"

#include "host/ReportDocuments.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {
namespace {

using host::IPdfSerializer;
using host::ICallTarget;

// A pdf command: no call description; the call target is taken before the
// call serializers.
template <class Record, class Result, auto Read, auto Call, auto Write>
struct PdfCommand : CallTargetCommand<PdfCommand<Record, Result, Read, Call, Write>, IPdfSerializer, Record, Result> {
    using Base = CallTargetCommand<PdfCommand, IPdfSerializer, Record, Result>;
    // A pointer to a member function, not a serializer: the base can ask the call serializers of
    // the request at hand for the right one.
    static constexpr auto serializer = &host::ICallSerializers::getPdfSerializer;
    // The three operations come in as `auto` template parameters because their types differ with
    // the record and result of each command. They are fixed at compile time, so a command object
    // needs no state.
    static constexpr auto read = Read;
    static constexpr auto call = Call;
    static constexpr auto write = Write;
    // Names only the option that differs; the others keep the defaults that Options gives them.
    // `typename` is needed because Base depends on the template's parameters.
    static constexpr typename Base::Options options{.callTarget = Base::CallTargetTaken::BeforeSerializers};
};

using WriteAttachments =
    PdfCommand<host::PdfAttachmentsParameters, WString, &IPdfSerializer::readWriteAttachmentsParameters,
               &ICallTarget::writeAttachments, &IPdfSerializer::writeWriteAttachmentsResult>;
using WriteAttachmentsDeletion =
    PdfCommand<host::PdfAttachmentsParameters, WString, &IPdfSerializer::readWriteAttachmentsDeletionParameters,
               &ICallTarget::writeAttachmentsDeletion, &IPdfSerializer::writeWriteAttachmentsDeletionResult>;
using WriteSignature =
    PdfCommand<host::PdfSignatureParameters, host::PdfSignatureResult, &IPdfSerializer::readWriteSignatureParameters,
               &ICallTarget::writeSignature, &IPdfSerializer::writeWriteSignatureResult>;
using GetAttachments =
    PdfCommand<host::PdfDocumentParameters, core::ComPtr<core::IUnknown>, &IPdfSerializer::readGetAttachmentsParameters,
               &ICallTarget::getAttachments, &IPdfSerializer::writeGetAttachmentsResult>;
using GetSignatureDescriptions =
    PdfCommand<host::PdfDocumentParameters, core::ComPtr<core::IUnknown>,
               &IPdfSerializer::readGetSignatureDescriptionsParameters, &ICallTarget::getSignatureDescriptions,
               &IPdfSerializer::writeGetSignatureDescriptionsResult>;
using VerifySignatures =
    PdfCommand<host::PdfVerifyParameters, host::DataObjectList, &IPdfSerializer::readVerifySignaturesParameters,
               &ICallTarget::verifySignatures, &IPdfSerializer::writeVerifySignaturesResult>;
using WriteRepresentationObject =
    PdfCommand<host::PdfAttachmentsParameters, WString, &IPdfSerializer::readWriteRepresentationObjectParameters,
               &ICallTarget::writeRepresentationObject, &IPdfSerializer::writeWriteRepresentationObjectResult>;

}  // namespace

// Each function and its alias differ only in the case of the first letter. The function is what
// the header offers; the alias stays private to this file.
void PdfCommands::writeAttachments(zorv::IRequestContext* context) { WriteAttachments::run(context); }
void PdfCommands::writeAttachmentsDeletion(zorv::IRequestContext* context) { WriteAttachmentsDeletion::run(context); }
void PdfCommands::writeSignature(zorv::IRequestContext* context) { WriteSignature::run(context); }
void PdfCommands::getAttachments(zorv::IRequestContext* context) { GetAttachments::run(context); }
void PdfCommands::getSignatureDescriptions(zorv::IRequestContext* context) { GetSignatureDescriptions::run(context); }
void PdfCommands::verifySignatures(zorv::IRequestContext* context) { VerifySignatures::run(context); }
// Shares its record and result types with the two attachment-writing commands, so the types alone
// do not tell these three apart. When an alias is copied to make a new one, check that its read,
// call and write operations all belong to the same command.
void PdfCommands::writeRepresentationObject(zorv::IRequestContext* context) { WriteRepresentationObject::run(context); }

}  // namespace zorvcore
