#include "servers/eds/ExternalDataSourceCommands.h"

#include "answers/ResponseDocument.h"
#include "core/Params.h"
#include "host/Http.h"
#include "module/ZorvModule.h"
#include "servers/eds/ExternalDataSourceNotFound.h"

namespace zorvcore {
namespace {

constexpr const char* kNotFoundKey = "IDS_EDB_ERR_EXTDATASOURCE_NOTFOUND";
const ResponseCachePolicy kNotKept(host::kCachePolicyNoStore, 0);

// The message of a missing source: the module's text with an empty name in its place.
WString notFoundMessage() {
    WString message = loadModuleString(kNotFoundKey);
    if (const std::size_t at = message.find(u"%s"); at != WString::npos) message.erase(at, 2);
    return message;
}

// The source the request names; without "name" the not-found exception,
// before anything of the application runtime is taken. An empty value names
// the source of the empty name.
WString sourceName(zorv::IRequestContext* context) {
    WString name;
    if (!context->getRequest()->getQueryParameters().get(u"name", name))
        throw throwExternalDataSourceNotFound(notFoundMessage(), WString());
    return core::url_decode(name);
}

template <class Operation>
void runOnSource(zorv::IRequestContext* context, Operation operation) {
    const WString name = sourceName(context);
    {
        const auto target = callTarget(context);
        (target.get()->*operation)(name);
    }
    startAnswer(context, 200, nullptr, &kNotKept);
}

}  // namespace

void ExternalDataSourceCommands::connectExternalDataSource(zorv::IRequestContext* context) {
    runOnSource(context, &host::ICallTarget::connectExternalDataSource);
}

void ExternalDataSourceCommands::disconnectExternalDataSource(zorv::IRequestContext* context) {
    runOnSource(context, &host::ICallTarget::disconnectExternalDataSource);
}

}  // namespace zorvcore
