/*
 * Fits the calling thread's process to a newly opened connection; the context passes it to the
 * opener as the connection callback. Regional settings come first, then the services learn the
 * current connection, and last come the compatibility mode, the per-connection objects and the
 * configuration properties. A service or process data that is not there skips its own step, while
 * a null connection is rejected.
 */
#include "entry/LocalLocaleFormatProvider.h"

#include "core/Process.h"
#include "host/ApplicationInfo.h"
#include "host/LocalInfoBase.h"
#include "host/Services.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

constexpr std::int32_t kMonday = 1;
// Configurations of a compatibility version below this one count the week
// from Monday whatever their regional settings say.
constexpr std::int32_t kLocaleWeekCompatibilityVersion = 80307;

// Each new connection's objects: given the connection and registered with
// the registry of their class.
struct ConnectionObjectClass {
    // References, not copies: a constexpr table can hold them only because the ids they bind to
    // have static storage.
    const Guid& clsid;
    const Guid& registryId;
};
constexpr ConnectionObjectClass kConnectionObjectClasses[] = {
    {host::kFirstConnectionObjectClsid, host::kFirstConnectionObjectRegistryId},
    {host::kSecondConnectionObjectClsid, host::kSecondConnectionObjectRegistryId},
};

// The order decides the first day of the week: the compatibility rule runs after the regional
// value and overrides it. With a regional value of 7, version 80306 ends with 1, while 80307 keeps
// 7. The rule applies even when the connection has no regional settings.
void applyRegionalSettings(host::IInfoBaseContext* connection, core::ProcessSettings* settings) {
    host::RegionalSettings regional;
    const bool known = connection->getRegionalSettings(regional);
    if (settings && known) {
        settings->setLocale(regional.locale);
        settings->setFirstDayOfWeek(regional.firstDayOfWeek);
    }
    auto* properties = core::queryService<host::IConfigurationProperties>();
    if (settings && properties && properties->getCompatibilityVersion() < kLocaleWeekCompatibilityVersion)
        settings->setFirstDayOfWeek(kMonday);
    // Explicit formats are set only when the connection does not derive them from its locale;
    // otherwise the locale set above is left to decide.
    if (settings && known && !regional.formatsFollowLocale) {
        settings->setNumericFormat(regional.numericFormat);
        settings->setDateFormat(regional.dateFormat);
        settings->setBoolFormat(regional.boolFormat);
    }
}

// The configuration's compatibility property, when its value is a mode of
// the process (0 or 1).
void applyCompatibilityMode(host::IConfigurationObject* configuration, core::ProcessSettings* settings) {
    if (!configuration || !settings) return;
    const auto property =
        core::query<host::ICompatibilityHolder>(configuration->getProperty(host::kCompatibilityPropertyId).get());
    if (!property) return;
    const std::uint32_t value = property->getCompatibility();
    // A value of 2, for example, leaves the mode as it was.
    if (value == 0 || value == 1) settings->setCompatibilityMode(static_cast<std::int32_t>(value));
}

// Each object gets its connection before it is registered, so the registry receives one that is
// ready for use. A class that cannot be created is passed over and the loop goes on with the next.
void registerConnectionObjects(host::IInfoBaseContext* connection) {
    core::RODE_Process* process = core::current_process();
    if (!process) return;
    for (const ConnectionObjectClass& objectClass : kConnectionObjectClasses) {
        const auto object = process->createObject<host::IConnectionObject>(objectClass.clsid);
        if (!object) continue;
        object->setConnection(connection);
        const auto registry = core::query<host::IConnectionObjectRegistry>(process->queryService(objectClass.registryId));
        if (registry) registry->registerObject(object.get());
    }
}

}  // namespace

ZORV_CLASS_RECORD(localLocaleFormatProvider, &CLSID_LocalLocaleFormatProvider,
                  &createNotAggregatable<LocalLocaleFormatProvider>, core::kClassKindUncounted)

void LocalLocaleFormatProvider::applyConnectionLocale(host::IInfoBaseContext* connection) {
    if (!connection) throwIllegalArgument("connection != nullptr");
    core::IProcessData* data = core::current_process_data();
    // Stays null on a thread without process data: the settings are then left alone, but the
    // services below still get the connection.
    core::ProcessSettings* settings = data ? &data->settings() : nullptr;
    applyRegionalSettings(connection, settings);

    // The context sets this pointer back to null when it drops or closes the connection.
    if (auto* environment = core::queryService<host::IRuntimeEnvironment>()) environment->setCurrentConnection(connection);
    if (auto* current = core::queryService<host::ICurrentConnectionService>()) current->setCurrentConnection(connection);

    const core::ComPtr<host::IConfigurationObject> configuration = connection->getConfigurationObject();
    applyCompatibilityMode(configuration.get(), settings);
    registerConnectionObjects(connection);
    if (auto* properties = core::queryService<host::IConfigurationProperties>()) {
        const auto object = core::createObject<core::IUnknown>(host::kConfigurationPropertiesObjectClsid);
        const auto source = core::query<host::IConfigurationPropertiesSource>(configuration.get());
        properties->setConfiguration(object.get(), source.get());
    }
}

}  // namespace zorvcore
