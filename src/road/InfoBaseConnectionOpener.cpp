/*
 * Opens an infobase connection in a fixed order: the runtime environment fills `connection`, the
 * configuration version is checked, and only then do the caller's callback and the
 * connection-state service hear of it. A core exception from one of these steps is reported here
 * and thrown on. A caller that catches it may find `connection` already filled, since the later
 * steps do not reset it.
 */
#include "road/InfoBaseConnectionOpener.h"

#include "components/Backend.h"
#include "errors/ExceptionReport.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

constexpr Guid kConnectionTrackerClsid = core::guid("4285C8C1-B8CC-49E1-9263-93E60430B357");
constexpr std::uint32_t kPlatformVersionNumber = 80319;

}  // namespace

ZORV_CLASS_RECORD(connectionOpener, &CLSID_InfoBaseConnectionOpener, &createProcessService<InfoBaseConnectionOpener>,
                  core::kClassKindService, &zorv::IInfoBaseConnectionOpener::iid)

void InfoBaseConnectionOpener::open(core::ComPtr<host::IInfoBaseContext>& connection, const WString& connectString,
                                    const WString& applicationName, std::int32_t code,
                                    const std::array<std::uint8_t, 24>& runtimeRecord,
                                    const host::SeanceDebugSettings& debugSettings, const Guid* seanceId, bool flagA,
                                    bool flagB, const ConnectionCallback* callback) {
    try {
        auto* environment = core::queryService<host::IRuntimeEnvironment>();
        if (!environment) throwAssertionFailure("runtime environment != nullptr");
        {
            // The block drops the opener's own reference to the tracker before the checks below
            // begin.
            auto tracker = core::createObject<core::IUnknown>(kConnectionTrackerClsid);
            host::RuntimeConnectionRecord record{runtimeRecord, flagA, true};
            environment->openConnection(connection, connectString, 0, applicationName, true, code, record, flagB,
                                        tracker.get(), 0, debugSettings, true, 0, seanceId, 0, kPlatformVersionNumber);
        }
        if (!connection) throwAssertionFailure("connection != nullptr");

        auto manager = connection->getConfigurationManager();
        // A connection without a configuration manager passes unchecked. A code equal to
        // kHighestConfigVersionCode is still accepted, one above it is refused.
        if (manager && manager->getVersion().code > kHighestConfigVersionCode) {
            constexpr std::int32_t kVersionNotSupported = 2;
            WString text;
            if (auto messages = core::createObject<host::IConfigurationMessages>(host::IConfigurationMessages::clsid))
                text = messages->getMessageText(kVersionNotSupported, {});
            throw backend::ConfigMngrException(kVersionNotSupported, text);
        }
        // Both the pointer and the function behind it may be empty. If the callback throws,
        // connectionOpened is not called.
        if (callback && *callback) (*callback)(connection.get());
        if (auto* state = core::queryService<host::IConnectionStateService>()) state->connectionOpened();
    } catch (const core::Exception& e) {
        reportException(e);
        throw;
    }
}

}  // namespace zorvcore
