/*
 * Covers the steps from a kind's name to a connected external object: find the kind, check the
 * user's right to it, and give the file to the platform's manager. One constant table ties each
 * name to its kind, right and refusal message, so the other functions work from a table row and
 * need no branch per kind. A refusal is built as a chain of exceptions, each carrying the one
 * before as its cause.
 */
#include "servers/root/ExternalObjects.h"

#include "answers/MessageException.h"
#include "core/Url.h"
#include "errors/PontrelException.h"
#include "host/InfoBase.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

constexpr ExternalObjectKindInfo kKinds[] = {
    {u"processing", {host::kExternalDataProcessorKindId, host::kUseExternalDataProcessorsRightId},
     "IDS_ERR_EXTMD_PROCESSING_RIGHTS"},
    {u"report", {host::kExternalReportKindId, host::kUseExternalReportsRightId}, "IDS_ERR_EXTMD_REPORT_RIGHTS"},
};

// The external-object failure code of a refused connection.
constexpr std::int32_t kConnectionRefusedText = 1;

// The last segment of a client's file name, whichever separator it uses.
core::WString lastPathSegment(const core::WString& fileName) {
    // For "C:\dir\a.bin" the last separator is at index 6 and the result is "a.bin". A name
    // without separators is returned whole, and one that ends in a separator gives an empty text.
    const auto slash = fileName.find_last_of(u"/\\");
    return slash == core::WString::npos ? fileName : core::WString(fileName.substr(slash + 1));
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it.
const ExternalObjectKindInfo* findExternalObjectKind(std::u16string_view name) {
    for (const ExternalObjectKindInfo& kind : kKinds)
        if (core::compareNoCase(name, kind.name) == 0) return &kind;
    return nullptr;
}

backend::ExtMDException makeExtMDException(const core::WString& message,
                                           const core::ComPtr<core::IExceptionObject>& cause) {
    core::WString text = message;
    // When the text service cannot be created, the message itself is kept as the exception's text.
    if (auto service = core::createObject<host::IExternalObjectTextService>(host::IExternalObjectTextService::clsid))
        text = service->text(kConnectionRefusedText, message);
    return backend::ExtMDException(text, cause, 1);
}

void requireExternalObjectRight(zorv::IRequestContext* context, host::IInfoBaseContext* infoBase,
                                const ExternalObjectKindInfo& kind) {
    const core::WString message = loadModuleString(kind.rightsMessageKey);
    core::ComPtr<core::IUnknown> key;
    if (auto metadata = core::query<host::IMetadataKey>(infoBase->getMetadataRoot().get())) key = metadata->getKey();
    const auto rights = infoBase->getAccessRights();
    // A session without an access-rights object is refused just like a user who lacks the right.
    if (rights && rights->hasRight(key.get(), kind.kind.rightId, true, core::kNullGuid, 0)) return;
    // The chain is built from the inside out: the failure of code 28 is the cause of the
    // external-object failure with the kind's message, and that one is the cause of the 403.
    const core::Exception refused = makeMessageException(28, core::WString());
    const backend::ExtMDException cause = makeExtMDException(message, refused.exceptionObject());
    throw PontrelException(PontrelException::kForbidden, context->getRequest(), core::WString(),
                           cause.exceptionObject());
}

core::ComPtr<host::IExternalObjectConnection> connectExternalObject(host::IInfoBaseContext* infoBase,
                                                                   const ExternalObjectKindInfo& kind,
                                                                   const host::MultipartFile& file) {
    const auto rights = infoBase->getAccessRights();
    // Safe mode is the default: it is switched off only when a rights object exists and its
    // general check gives a nonzero result.
    const bool safeMode = !rights || rights->generalRightsCheck(0, core::kNullGuid, 0) == 0;
    auto* manager = core::queryService<host::IExternalObjectManager>();
    if (!manager) throwAssertionFailure("externalObjectManager != nullptr");
    const core::URL url(core::kFileScheme, lastPathSegment(file.fileName));
    return manager->connect(infoBase, kind.kind, url, file.file.get(), core::WString(), safeMode, core::WString(), 1);
}

core::WString externalObjectTypeName(host::IExternalObjectConnection* connection, std::uint32_t languageIndex) {
    // A metadata object that offers no type interface gives an empty name, not a failure, so
    // callers that build text from the result must expect an empty part.
    const auto type = core::query<host::IMetadataObjectType>(connection->getMetadataObject().get());
    return type ? type->getTypeName(languageIndex) : core::WString();
}

}  // namespace zorvcore
