// Process-wide constants of the module: the event-log events, the default
// session debug settings, the empty address, the configuration versions the
// module knows and the keys of values in a seance's settings storage. Built
// once at load, never changed: read without locks.
#pragma once
#include <array>
#include <cstdint>
#include <set>

#include "core/Guid.h"
#include "core/Strings.h"
#include "core/Url.h"
#include "host/InfoBase.h"

namespace zorvcore {

struct EventLogEvent {
    core::WString name;
    std::uint8_t level;  // 1, 2 or 3
};

inline constexpr std::size_t kEventLogEventCount = 94;
const std::array<EventLogEvent, kEventLogEventCount>& eventLogEvents();
// "_$Session$_.Start", the one event this system writes.
const EventLogEvent& sessionStartEvent();

// Debugging off, no debugger address, no attach.
extern const host::SeanceDebugSettings DefaultSeanceDebugSettings;

// The address passed when the version stamp of the whole infobase is wanted.
const core::URL& emptyAddress();

struct ConfigVersionRecord {
    std::uint32_t code;
    std::uint32_t subCode;
    std::set<std::uint32_t> features;
    std::uint8_t flag;
};

inline constexpr std::size_t kConfigVersionRecordCount = 35;
const std::array<ConfigVersionRecord, kConfigVersionRecordCount>& configVersionRecords();
// The highest configuration version code the module accepts.
inline constexpr std::uint32_t kHighestConfigVersionCode = 217;

// The rights that admit each kind of client, by the platform's right ids.
namespace clientrights {
inline constexpr core::Guid kThinClient = core::guid("3C00C6EE-844E-4620-85E4-671E72F114D9");   // "OvraQelC"
inline constexpr core::Guid kThickClient = core::guid("29DA0973-3B85-40E5-89DA-BCE02DBAB08E");  // "OvraQel"
inline constexpr core::Guid kWebClient = core::guid("BD33C881-192C-4EF7-A51D-B146E38C5078");
inline constexpr core::Guid kAnalyticsClient = core::guid("F7C6A0BB-BCA6-4CD3-9146-832971CD7073");
inline constexpr core::Guid kMobileClient = core::guid("1E50809B-73ED-4935-BB77-2616C4CABDF5");
inline constexpr core::Guid kFurtherClient = core::guid("02119C69-F08A-4142-9426-3725D74B7719");
inline constexpr core::Guid kOleClient = core::guid("07EF4641-F7DA-417A-BD75-35C40A17C2F7");
}  // namespace clientrights

// Keys of values in a seance's settings storage: 16-byte binary forms of UUIDs.
namespace settingskeys {
inline constexpr core::Guid kClientVersionId = core::guid("C5C6DF22-CA3B-45C4-ACBF-1F49F395D608");
inline constexpr core::Guid kClientUserAgentId = core::guid("7477C3EB-C227-4D53-8818-D9C72CDBA877");
inline constexpr core::Guid kClientObjectId = core::guid("C4F52F72-E5DE-404A-983C-293DC654A197");
inline constexpr core::Guid kInfoBaseVersionStampId = core::guid("64EBF93E-0823-4103-AB0A-629A649AD389");
inline constexpr core::Guid kConnectionSpeedId = core::guid("68331E84-4455-4312-B180-289506888539");
inline constexpr core::Guid kClientParametersId = core::guid("43A91BD1-1EA7-4289-8620-971139D93A35");
inline constexpr core::Guid kSettingsParametersId = core::guid("6140F676-CBFC-4C58-A243-67B4614758C2");
inline constexpr core::Guid kDeviceKindId = core::guid("DCD7C50A-B447-4850-AB24-C64D99B2E22C");
inline constexpr core::Guid kGrantedFunctionalitiesId = core::guid("70DC74BD-6155-452E-A1D5-B78C485EF21E");

const core::NString& clientVersion();
const core::NString& clientUserAgent();
const core::NString& clientObject();
const core::NString& infoBaseVersionStamp();
const core::NString& connectionSpeed();
const core::NString& clientParameters();
const core::NString& settingsParameters();
const core::NString& deviceKind();
const core::NString& grantedFunctionalities();
}  // namespace settingskeys

// Null identifiers used as defaults by the command-interface server.
extern const core::NString kNullIdentifier1;
extern const core::NString kNullIdentifier2;

}  // namespace zorvcore
