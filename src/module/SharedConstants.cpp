/*
 * Builds the module's constant tables and single values during static initialisation and hands
 * them out by reference. The event, version and key tables and the empty address sit in the
 * unnamed namespace, so other units reach them through the accessor functions; the debug settings
 * and null identifiers are exported as objects. Several accessors pick a table entry by a fixed
 * index, which makes the order of entries part of the contract. Another unit's static initialiser
 * may run before this one's, so these values are for use once the library has loaded.
 */
#include "module/SharedConstants.h"

namespace zorvcore {
namespace {

// The entry count must equal kEventLogEventCount: 94 entries fill indexes 0 to 93. One entry too
// many does not compile, while one too few compiles and leaves a last element with an empty name
// and level 0, outside the range 1 to 3. The level is set for each event and cannot be worked out
// from the name: _$Session$_.AuthenticationError has 1, _$Session$_.ConfigExtensionApplyError has
// 2 and _$InfoBase$_.DumpError has 3. Add new events at the end, because sessionStartEvent relies
// on an index.
const std::array<EventLogEvent, kEventLogEventCount> g_events{{
    {u"_$Session$_.Authentication", 1},
    {u"_$Session$_.AuthenticationError", 1},
    {u"_$Session$_.AuthenticationFirstFactor", 1},
    {u"_$Session$_.Start", 1},
    {u"_$Session$_.Finish", 1},
    {u"_$OpenIDProvider$_.PositiveAssertion", 1},
    {u"_$OpenIDProvider$_.NegativeAssertion", 1},
    {u"_$Session$_.PasswordRecoveryAttempt", 1},
    {u"_$Session$_.PasswordRecoveryAttemptError", 3},
    {u"_$InfoBase$_.EventLogReduce", 1},
    {u"_$InfoBase$_.EventLogReduceError", 3},
    {u"_$InfoBase$_.DumpStart", 1},
    {u"_$InfoBase$_.DumpFinish", 1},
    {u"_$InfoBase$_.DumpError", 3},
    {u"_$InfoBase$_.RestoreStart", 1},
    {u"_$InfoBase$_.RestoreFinish", 1},
    {u"_$InfoBase$_.RestoreError", 3},
    {u"_$InfoBase$_.ConfigUpdate", 1},
    {u"_$InfoBase$_.DBConfigUpdateStart", 1},
    {u"_$InfoBase$_.DBConfigUpdate", 1},
    {u"_$InfoBase$_.DBConfigUpdateError", 3},
    {u"_$InfoBase$_.RegionalSettingsUpdate", 1},
    {u"_$InfoBase$_.ParametersUpdate", 1},
    {u"_$InfoBase$_.InfoBaseAdmParamsUpdate", 1},
    {u"_$InfoBase$_.ParametersUpdateError", 3},
    {u"_$InfoBase$_.InfoBaseAdmParamsUpdateError", 3},
    {u"_$InfoBase$_.EventLogSettingsUpdate", 1},
    {u"_$InfoBase$_.EventLogSettingsUpdateError", 3},
    {u"_$InfoBase$_.MasterNodeUpdate", 1},
    {u"_$InfoBase$_.VerifyAndRepairInfo", 1},
    {u"_$InfoBase$_.TARInfo", 1},
    {u"_$InfoBase$_.VerifyAndRepairMessage", 2},
    {u"_$InfoBase$_.TARMess", 2},
    {u"_$InfoBase$_.VerifyAndRepairImportant", 3},
    {u"_$InfoBase$_.TARImportant", 3},
    {u"_$InfoBase$_.AdditionalAuthenticationSettingsUpdate", 1},
    {u"_$InfoBase$_.AdditionalAuthenticationSettingsUpdateError", 3},
    {u"_$InfoBase$_.DBConfigBackgroundUpdateStart", 1},
    {u"_$InfoBase$_.DBConfigBackgroundUpdateFinish", 1},
    {u"_$InfoBase$_.DBConfigBackgroundUpdateCancel", 1},
    {u"_$InfoBase$_.DBConfigBackgroundUpdateSuspend", 1},
    {u"_$InfoBase$_.DBConfigBackgroundUpdateResume", 1},
    {u"_$InfoBase$_.EraseData", 1},
    {u"_$InfoBase$_.SecondAuthenticationFactorTemplateNew", 1},
    {u"_$InfoBase$_.SecondFactorAuthTemplateNew", 1},
    {u"_$InfoBase$_.SecondAuthenticationFactorTemplateUpdate", 1},
    {u"_$InfoBase$_.SecondFactorAuthTemplateUpdate", 1},
    {u"_$InfoBase$_.SecondAuthenticationFactorTemplateDelete", 1},
    {u"_$InfoBase$_.SecondFactorAuthTemplateDelete", 1},
    {u"_$Data$_.New", 1},
    {u"_$Data$_.Update", 1},
    {u"_$Data$_.Delete", 1},
    {u"_$Data$_.TotalsPeriodUpdate", 1},
    {u"_$Data$_.TotalsMaxPeriodUpdate", 1},
    {u"_$Data$_.TotalsMinPeriodUpdate", 1},
    {u"_$PredefinedData$_.Initialization", 2},
    {u"_$Data$_.PredefinedDataInitializationDataNotFound", 2},
    {u"_$User$_.New", 1},
    {u"_$User$_.NewError", 3},
    {u"_$User$_.Update", 1},
    {u"_$User$_.UpdateError", 3},
    {u"_$User$_.Delete", 1},
    {u"_$User$_.DeleteError", 3},
    {u"_$User$_.AuthenticationLock", 1},
    {u"_$User$_.AuthenticationLockError", 3},
    {u"_$User$_.AuthenticationUnlock", 1},
    {u"_$User$_.AuthenticationUnlockError", 3},
    {u"_$Job$_.Start", 1},
    {u"_$Job$_.Finish", 1},
    {u"_$Job$_.Succeed", 1},
    {u"_$Job$_.Error", 3},
    {u"_$Job$_.Fail", 3},
    {u"_$Job$_.Cancel", 2},
    {u"_$Job$_.Terminate", 2},
    {u"_$PerformError$_", 3},
    {u"_$Transaction$_.Begin", 1},
    {u"_$Transaction$_.Commit", 1},
    {u"_$Transaction$_.Rollback", 1},
    {u"_$DamagedEntry$_", 3},
    {u"_$Access$_.AccessDenied", 1},
    {u"_$Access$_.Access", 1},
    {u"_$Session$_.ConfigExtensionApplyError", 2},
    {u"_$InfoBase$_.ConfigExtensionUpdate", 1},
    {u"_$InfoBase$_.DBConfigExtensionUpdate", 1},
    {u"_$InfoBase$_.DBConfigExtensionUpdateError", 3},
    {u"_$InfoBase$_.SetPredefinedDataUpdate", 1},
    {u"_$InfoBase$_.PredefinedDataUpdate", 1},
    {u"_$Data$_.SetPredefinedDataInitialization", 1},
    {u"_$Data$_.PredefinedDataInitialization", 1},
    {u"_$Data$_.NewPredefinedData", 1},
    {u"_$Data$_.UpdatePredefinedData", 1},
    {u"_$Data$_.DeletePredefinedData", 1},
    {u"_$InfoBase$_.IntegrationServiceSettingsUpdate", 1},
    {u"_$InfoBase$_.IntegrationServiceActiveUpdate", 1},
}};

// Fills the two fields that are the same in every row of g_versions: an empty feature set and flag
// 1. So version(5, 1) gives {5, 1, {}, 1}, and version(6) gives {6, 0, {}, 1}.
ConfigVersionRecord version(std::uint32_t code, std::uint32_t subCode = 0) { return {code, subCode, {}, 1}; }

// Rows ascend by code, then by subCode: 202, 202 with subCode 1, 202 with subCode 2, 203. A code
// alone is therefore not unique, and code 0 occurs only with subCode 1. Five lines of seven make
// the 35 of kConfigVersionRecordCount. The last code, 217, equals kHighestConfigVersionCode, so a
// newer version needs a row here and both constants in the header raised.
const std::array<ConfigVersionRecord, kConfigVersionRecordCount> g_versions{{
    version(0, 1), version(1),   version(2),      version(3),      version(4),   version(5),   version(5, 1),
    version(6),    version(100), version(101),    version(102),    version(103), version(104), version(105),
    version(106),  version(200), version(201),    version(202),    version(202, 1), version(202, 2), version(203),
    version(204),  version(205), version(206),    version(207),    version(208), version(209), version(210),
    version(211),  version(212), version(213),    version(214),    version(215), version(216), version(217),
}};

// Default-constructed and never assigned.
const core::URL g_emptyAddress;

// Converted once here so that a lookup by key does not repeat the conversion. The accessors in
// settingskeys find their key by position: kDeviceKindId is the eighth entry, so deviceKind()
// reads index 7. Swapping two entries would still compile, yet values would then be stored and
// looked up under the wrong key. Append a new key at the end and give it an accessor with the next
// index.
const core::NString g_keys[] = {
    core::to_binary(settingskeys::kClientVersionId),       core::to_binary(settingskeys::kClientUserAgentId),
    core::to_binary(settingskeys::kClientObjectId),        core::to_binary(settingskeys::kInfoBaseVersionStampId),
    core::to_binary(settingskeys::kConnectionSpeedId),     core::to_binary(settingskeys::kClientParametersId),
    core::to_binary(settingskeys::kSettingsParametersId),  core::to_binary(settingskeys::kDeviceKindId),
    core::to_binary(settingskeys::kGrantedFunctionalitiesId),
};

}  // namespace

const std::array<EventLogEvent, kEventLogEventCount>& eventLogEvents() { return g_events; }
// Index 3 is _$Session$_.Start, after the three authentication events. An entry inserted before it
// would make this return a different event without any compile error.
const EventLogEvent& sessionStartEvent() { return g_events[3]; }

// A const at namespace scope is local to its unit by default; the extern declaration in the
// included header is what lets other units link to this one.
const host::SeanceDebugSettings DefaultSeanceDebugSettings{0, {}, false};

// Returns the same object on every call, so the reference stays valid after the caller's statement
// ends.
const core::URL& emptyAddress() { return g_emptyAddress; }

const std::array<ConfigVersionRecord, kConfigVersionRecordCount>& configVersionRecords() { return g_versions; }

namespace settingskeys {
// Each index from here to grantedFunctionalities() must match the order of g_keys; the nine
// accessors cover indexes 0 to 8.
const core::NString& clientVersion() { return g_keys[0]; }
const core::NString& clientUserAgent() { return g_keys[1]; }
const core::NString& clientObject() { return g_keys[2]; }
const core::NString& infoBaseVersionStamp() { return g_keys[3]; }
const core::NString& connectionSpeed() { return g_keys[4]; }
const core::NString& clientParameters() { return g_keys[5]; }
const core::NString& settingsParameters() { return g_keys[6]; }
const core::NString& deviceKind() { return g_keys[7]; }
const core::NString& grantedFunctionalities() { return g_keys[8]; }
}  // namespace settingskeys

// Two separate objects built from the same null GUID: their contents match, but their addresses
// differ.
const core::NString kNullIdentifier1 = core::to_binary(core::kNullGuid);
const core::NString kNullIdentifier2 = core::to_binary(core::kNullGuid);

}  // namespace zorvcore
