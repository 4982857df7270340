// External data processors and reports: the two kinds a user may connect,
// the check of the user's right to a kind, the connection of an uploaded
// file through the platform's external-object manager, and the failure the
// connection reports.
#pragma once
#include <string_view>

#include "components/Backend.h"
#include "core/Strings.h"
#include "host/Documents.h"
#include "host/Multipart.h"
#include "zorv/Request.h"

namespace zorvcore {

struct ExternalObjectKindInfo {
    const char16_t* name;  // the path segment and the document type
    host::ExternalObjectKind kind;
    const char* rightsMessageKey;  // the text of a refused right
};

// The kind named "processing" or "report" (in any letter case); null for another name.
const ExternalObjectKindInfo* findExternalObjectKind(std::u16string_view name);

// The external-object failure of a message, caused by `cause`, its text made
// by the external-object text service; flag 1.
backend::ExtMDException makeExtMDException(const core::WString& message,
                                           const core::ComPtr<core::IExceptionObject>& cause);

// PontrelException 403 when the session's user lacks the kind's right: the
// cause an external-object failure with the kind's rights message, caused
// by the message service's failure of code 28.
void requireExternalObjectRight(zorv::IRequestContext* context, host::IInfoBaseContext* infoBase,
                                const ExternalObjectKindInfo& kind);

// Connects the uploaded file as an object of the kind. The file's address is
// a file URL of the last segment of the client's file name: no scheme and no
// folder of the client's reaches the manager. The manager's failures pass out.
core::ComPtr<host::IExternalObjectConnection> connectExternalObject(host::IInfoBaseContext* infoBase,
                                                                   const ExternalObjectKindInfo& kind,
                                                                   const host::MultipartFile& file);

// The name of the connected object's metadata type in a language.
core::WString externalObjectTypeName(host::IExternalObjectConnection* connection, std::uint32_t languageIndex);

}  // namespace zorvcore
