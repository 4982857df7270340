/*
 * Decides whether an authenticated client application may go on. The application name is looked up
 * in a table of rights, the user's rights are checked for the match, and then the configuration's
 * compatibility value is tested. A refusal leaves as an exception with a message from the module's
 * strings, not as a return value.
 */
#include "session/ClientAdmission.h"

#include <string_view>

#include "errors/PontrelException.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

struct ApplicationKind {
    std::u16string_view name;
    core::Guid rightId;
};
constexpr ApplicationKind kApplicationKinds[] = {
    {u"OvraQel", clientrights::kThickClient},       {u"OvraQelC", clientrights::kThinClient},
    {u"WebClient", clientrights::kWebClient},       {u"WebApp", clientrights::kWebClient},
    {u"MobileClient", clientrights::kMobileClient}, {u"AnalyticsSystemClient", clientrights::kAnalyticsClient},
};

[[noreturn]] void refuseClient(const char* key) {
    throw PontrelException(PontrelException::kPreconditionFailed, loadModuleString(key), nullptr, core::kNullGuid, {},
                           {}, core::kNullGuid);
}

}  // namespace

// The whole name must match, so "webapp" finds the web client's right. The pointer leads into a
// constant table and stays valid; the caller does not free it.
const core::Guid* applicationRightId(const core::WString& applicationName) {
    for (const ApplicationKind& kind : kApplicationKinds)
        if (applicationName.equalsNoCase(kind.name)) return &kind.rightId;
    return nullptr;
}

bool checkClientAdmission(host::IInfoBaseContext* context) {
    if (context->isAdmissionExempt() != 0) return false;
    auto configuration = context->getConfigurationObject();
    if (const core::Guid* rightId = applicationRightId(context->getApplicationName())) {
        auto rights = context->getAccessRights();
        auto subject = configuration ? configuration->getRightsSubject() : nullptr;
        // A context that gives no access rights object is refused like a user without the right.
        if (!rights || !rights->hasRight(subject.get(), *rightId, true, core::kNullGuid, 0))
            refuseClient("IDS_PROHIBITED_APPID");
    }
    if (!configuration) return true;
    auto property = configuration->getProperty(host::kCompatibilityPropertyId);
    auto compatibility = core::query<host::ICompatibilityHolder>(property.get());
    // A value of 1 is refused and 2 is admitted.
    if (compatibility && compatibility->getCompatibility() <= 1) refuseClient("IDS_PROHIBITED_COMP81");
    return true;
}

}  // namespace zorvcore
