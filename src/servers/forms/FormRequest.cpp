/*
 * Holds the lookups that the form commands share, each taking one component or value from the
 * request, the call target or the infobase context. A missing component that a command cannot work
 * without ends in an assertion failure, while a missing view service or query parameter gives a
 * default. Nothing is cached except the policy object.
 */
#include "servers/forms/FormRequest.h"

#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "host/Modules.h"
#include "servers/forms/FormIdService.h"

namespace zorvcore {

const ResponseCachePolicy& FormRequest::configurationPolicy() {
    // Built on the first call and then shared, so callers may keep the reference.
    static const ResponseCachePolicy policy(host::kCachePolicyKeepForVersion, host::kImmutableMaxAge);
    return policy;
}

core::ComPtr<host::IManagedApplication> FormRequest::managedApplication(zorv::IRequestContext* context) {
    return managedApplication(*callTarget(context));
}

core::ComPtr<host::IManagedApplication> FormRequest::managedApplication(host::ICallTarget& target) {
    auto application = core::query<host::IManagedApplication>(target.getManagedApplication().get());
    if (!application) throwAssertionFailure("managedApplication != nullptr");
    return application;
}

core::ComPtr<host::IFormsSerializer> FormRequest::formsSerializer(host::ICallSerializers& serializers) {
    auto serializer = serializers.getFormsSerializer();
    if (!serializer) throwAssertionFailure("formsSerializer != nullptr");
    return serializer;
}

WString FormRequest::sessionLocale(host::IInfoBaseContext* infoBase) { return infoBase->getSessionLocale(); }

bool FormRequest::configurationFlag(host::IInfoBaseContext* infoBase) {
    auto* views = core::queryService<host::IMetadataViewService>();
    // A missing service or view counts as a cleared flag; any value other than zero counts as set.
    if (!views) return false;
    const auto view = views->getMetadataView(infoBase->getMetadataRoot().get());
    return view && view->getInterfaceFlag() != 0;
}

host::CompositeID FormRequest::queryFormId(host::IHttpRequest* request, std::u16string_view name,
                                           const host::CompositeID& fallback) {
    WString text;
    if (!queryParameter(request, name, text)) return fallback;
    auto converter = getFormIdService();
    if (!converter) throwAssertionFailure("formIdConverter != nullptr");
    host::CompositeID id = fallback;
    // The parser writes into a copy, so a failed parse returns the untouched fallback and never a
    // half-filled identifier.
    if (!converter->parseFormId(text, id)) return fallback;
    return id;
}

MultiLangString FormRequest::formName(const host::CompositeID& id) {
    MultiLangString name;
    // An identifier without texts gives an empty name, not a failure.
    if (id.texts)
        for (const auto& [language, text] : *id.texts) name.set(language, text);
    return name;
}

}  // namespace zorvcore
