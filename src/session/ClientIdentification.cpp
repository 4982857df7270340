/*
 * Works out who a connecting client is and opens its seance. The address comes from the request or
 * the current connection, the client number from a rule for web clients, and startLoginSeance
 * joins name, number, locale and client code into the record it opens the seance with. Separately,
 * the distribution addresses are collected from headers or the configuration file, and a pending
 * system login is looked up on the connection.
 */
#include "session/ClientIdentification.h"

#include "core/ConfigFiles.h"
#include "core/Locale.h"
#include "core/Params.h"
#include "core/Url.h"
#include "core/Version.h"
#include "host/ExtensionHeaders.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace zorvcore {
namespace {

// Client distributions below this version get only the Windows 32-bit location.
const core::Version kDistributionListVersion(8, 3, 9, 1024);

}  // namespace

// A non-empty X-Forwarded-For value is returned as it stands, without splitting a list of
// addresses; the connection is asked only without one.
WString getClientAddress(host::IHttpRequest* request) {
    WString forwarded;
    if (request->getHeader("X-Forwarded-For", forwarded) && !forwarded.empty()) return forwarded;
    auto connections = core::createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
    auto connection = connections ? connections->getCurrentConnection() : nullptr;
    if (!connection) return {};
    host::PeerInfo peer;
    connection->getPeer(peer);
    WString address = core::URL(u"tcp", peer.peerAddress).host();
    const auto open = address.find(u'[');
    // A zone mark is looked for before the closing bracket, so "[fe80::1%eth0]" becomes "fe80::1"
    // and "[::1]" becomes "::1". A host without an opening bracket stays as it is.
    if (address.size() >= 2 && open != WString::npos) {
        auto end = address.find(u'%', open);
        if (end == WString::npos) end = address.find(u']', open);
        if (end != WString::npos) address = address.substr(open + 1, end - open - 1);
    }
    return address;
}

// A number other than 0 is returned untouched, and so is the 0 of an application not among the
// names. Without the number service a web client keeps 0 as well.
std::uint64_t applyClientNumberRule(std::uint64_t number, const WString& applicationName,
                                    std::initializer_list<std::u16string_view> webClientNames) {
    if (number != 0) return number;
    for (std::u16string_view name : webClientNames)
        if (applicationName.equalsNoCase(name)) {
            auto* numbers = core::queryService<host::IClientNumberService>();
            return numbers ? numbers->webClientNumber() : number;
        }
    return number;
}

void startLoginSeance(host::IInfoBaseContext* context, host::IHttpRequest* request, const SeanceRequest& prepared,
                      const SeanceDebugSettings* debugSettings) {
    WStringPair locale{core::Thread::resourceLocale().name(), {}};
    WString localeCode;
    // The pair holds the thread's language first and the requested locale second; without "vl"
    // both are the same.
    locale.second = request->getQueryParameters().get(u"vl", localeCode) ? core::url_decode(localeCode) : locale.first;
    SeanceRequest seance = prepared;
    // The header is read straight into the record, and only when the prepared name is empty. The
    // default applies when the header is missing too.
    if (seance.applicationName.empty() && !request->getHeader(host::headers::kApplicationName, seance.applicationName))
        seance.applicationName = u"WebClient";
    // This must follow the name's fallback: a client that named itself nowhere is "WebClient" by
    // now, and with number 0 it gets a web client number.
    seance.number =
        applyClientNumberRule(prepared.number, seance.applicationName, {u"WebClient", u"WebApp", u"AnalyticsSystemClient"});
    // Without the evaluator the code of the prepared record stays.
    if (auto evaluator = core::createObject<host::IClientParamsEvaluator>(host::IClientParamsEvaluator::clsid))
        seance.code = evaluator->evaluate(request->getQueryParameters());
    core::ComPtr<core::IUnknown> result;
    context->openSeance(result, seance, locale, SeanceIdentity{}, debugSettings, 0, 0, core::kNullGuid);
}

WString getDistributiveLocations(host::IHttpRequest* request, const WString& clientVersion) {
    struct Platform {
        const char* header;
        const char* fallbackHeader;
        std::u16string_view setting;
        std::u16string_view fallbackSetting;
    };
    // The order matters: slot 0 is Windows 32-bit and slot 1 Windows 64-bit, which the code below
    // addresses by index, and the order is also that of the joined answer.
    static constexpr Platform kPlatforms[] = {
        {"Ovra-distributiveWindows32", "Ovra-distributive32", u"PublishDistributiveLocationWindows32",
         u"PublishDistributiveLocation32"},
        {"Ovra-distributiveWindows64", "Ovra-distributive64", u"PublishDistributiveLocationWindows64",
         u"PublishDistributiveLocation64"},
        {"Ovra-distributiveMacOS64", nullptr, u"PublishDistributiveLocationMacOS64", {}},
        {"Ovra-distributiveLinuxDeb32", nullptr, u"PublishDistributiveLocationLinuxDeb32", {}},
        {"Ovra-distributiveLinuxDeb64", nullptr, u"PublishDistributiveLocationLinuxDeb64", {}},
        {"Ovra-distributiveLinuxRpm32", nullptr, u"PublishDistributiveLocationLinuxRpm32", {}},
        {"Ovra-distributiveLinuxRpm64", nullptr, u"PublishDistributiveLocationLinuxRpm64", {}},
    };
    WString locations[std::size(kPlatforms)];
    bool found = false;
    for (std::size_t i = 0; i < std::size(kPlatforms); ++i) {
        const Platform& platform = kPlatforms[i];
        // The older header name is tried only when the newer one is missing. One header found for
        // any platform is enough to leave the configuration file unread for all of them.
        if (request->getHeader(platform.header, locations[i]) ||
            (platform.fallbackHeader && request->getHeader(platform.fallbackHeader, locations[i])))
            found = true;
    }
    // This general header takes slot 0 even when a Windows 32-bit header has already filled it.
    if (request->getHeader("Ovra-distributive", locations[0])) found = true;
    if (!found) {
        for (std::size_t i = 0; i < std::size(kPlatforms); ++i) {
            locations[i] = core::get_config_file_data(core::kPropConfFileName, kPlatforms[i].setting);
            if (locations[i].empty() && !kPlatforms[i].fallbackSetting.empty())
                locations[i] = core::get_config_file_data(core::kPropConfFileName, kPlatforms[i].fallbackSetting);
        }
        // The general setting is the last resort, used only when neither Windows address is
        // configured.
        if (locations[0].empty() && locations[1].empty())
            locations[0] = core::get_config_file_data(core::kPropConfFileName, u"PublishDistributiveLocation");
    }
    core::Version version;
    core::Version::parse(clientVersion, version);
    if (version < kDistributionListVersion) return locations[0];
    // Empty slots keep their separator so that positions stay fixed; only those at the end are
    // cut. With "a" in slot 0 and "c" in slot 2 the result is "a;;c", and with all slots empty it
    // is empty.
    WString result = locations[0];
    for (std::size_t i = 1; i < std::size(kPlatforms); ++i) result += u";" + locations[i];
    while (!result.empty() && result.back() == u';') result.pop_back();
    return result;
}

// Null also when the connection context cannot be created or the named object is of another kind.
core::ComPtr<host::ISspiPendingLogin> pendingOsAuthentication() {
    auto connections = core::createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
    return connections ? core::query<host::ISspiPendingLogin>(connections->findObject(u"SSPI_Require").get()) : nullptr;
}

}  // namespace zorvcore
