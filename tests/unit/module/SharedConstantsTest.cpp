// The module's shared constants.
#include <gtest/gtest.h>

#include <algorithm>

#include "module/SharedConstants.h"

using namespace zorvcore;

TEST(SharedConstants, EventTable) {
    const auto& events = eventLogEvents();
    EXPECT_EQ(events.size(), 94u);
    EXPECT_EQ(events[3].name, u"_$Session$_.Start");
    EXPECT_EQ(events[3].level, 1);
    // The addresses are compared, so sessionStartEvent() must return a reference to the table's
    // own entry. A copy with equal fields would fail.
    EXPECT_EQ(&sessionStartEvent(), &events[3]);
    EXPECT_EQ(events.front().name, u"_$Session$_.Authentication");
    EXPECT_EQ(events.back().name, u"_$InfoBase$_.IntegrationServiceActiveUpdate");

    auto count = [&](int level) { return std::count_if(events.begin(), events.end(), [&](auto& e) { return e.level == level; }); };
    EXPECT_EQ(count(2), 7);
    EXPECT_EQ(count(3), 21);
    // The remaining 66 entries must all be level 1. As the three counts add up to 94, no entry can
    // have a level outside 1 to 3.
    EXPECT_EQ(count(1), 94 - 7 - 21);

    // A name missing from the table gives -1, which no expectation below accepts, so a renamed
    // event fails here instead of passing unnoticed.
    auto levelOf = [&](const char16_t* name) {
        auto it = std::find_if(events.begin(), events.end(), [&](auto& e) { return e.name == name; });
        return it == events.end() ? -1 : it->level;
    };
    // The level cannot be guessed from the name: this error event has level 1, while the extension
    // error on the next line has level 2.
    EXPECT_EQ(levelOf(u"_$Session$_.AuthenticationError"), 1);
    EXPECT_EQ(levelOf(u"_$Session$_.ConfigExtensionApplyError"), 2);
    EXPECT_EQ(levelOf(u"_$PerformError$_"), 3);
    EXPECT_EQ(levelOf(u"_$Job$_.Cancel"), 2);
}

TEST(SharedConstants, VersionRecords) {
    const auto& versions = configVersionRecords();
    EXPECT_EQ(versions.size(), 35u);
    // Taken with the sort check at the end, this makes the constant the highest code in the table.
    // A newer record has to be appended and the constant raised with it.
    EXPECT_EQ(versions.back().code, kHighestConfigVersionCode);
    EXPECT_EQ(kHighestConfigVersionCode, 217u);
    EXPECT_TRUE(std::none_of(versions.begin(), versions.end(), [](auto& v) { return v.code == 218; }));
    EXPECT_EQ(versions[0].code, 0u);
    EXPECT_EQ(versions[0].subCode, 1u);
    EXPECT_EQ(versions[6].code, 5u);
    EXPECT_EQ(versions[6].subCode, 1u);
    for (const auto& v : versions) {
        EXPECT_TRUE(v.features.empty());
        EXPECT_EQ(v.flag, 1);
    }
    // Records are ordered by code and then by subCode, so several records may share a code as long
    // as their subcodes do not go down.
    EXPECT_TRUE(std::is_sorted(versions.begin(), versions.end(), [](auto& a, auto& b) {
        return a.code != b.code ? a.code < b.code : a.subCode < b.subCode;
    }));
}

TEST(SharedConstants, SettingsKeysAreTheBinaryFormsOfTheirIds) {
    using namespace settingskeys;
    // The first half of each pair is a reference, so the loop checks the strings the accessors
    // hand out and not copies of them.
    std::pair<const core::NString&, core::Guid> keys[] = {
        {clientVersion(), kClientVersionId},         {clientUserAgent(), kClientUserAgentId},
        {clientObject(), kClientObjectId},           {infoBaseVersionStamp(), kInfoBaseVersionStampId},
        {connectionSpeed(), kConnectionSpeedId},     {clientParameters(), kClientParametersId},
        {settingsParameters(), kSettingsParametersId}, {deviceKind(), kDeviceKindId},
        {grantedFunctionalities(), kGrantedFunctionalitiesId},
    };
    for (auto& [key, id] : keys) {
        // A key is the 16 raw bytes of its id, not the 36-character text form.
        EXPECT_EQ(key.size(), 16u);
        EXPECT_EQ(key, core::to_binary(id));
    }
    // Plain char may be signed, in which case the byte 0xC5 would read as -59 and never equal 197;
    // the cast prevents that. Checking a literal first byte also pins the byte order, which the
    // comparison with to_binary alone would not.
    EXPECT_EQ(static_cast<unsigned char>(clientVersion()[0]), 0xC5);
    EXPECT_EQ(kNullIdentifier1, std::string(16, '\0'));
    EXPECT_EQ(kNullIdentifier2, std::string(16, '\0'));
}

TEST(SharedConstants, DefaultsMeanNoDebuggingAndNoAddress) {
    EXPECT_EQ(DefaultSeanceDebugSettings.debugMode, 0u);
    EXPECT_TRUE(DefaultSeanceDebugSettings.debuggerURL.empty());
    EXPECT_FALSE(DefaultSeanceDebugSettings.attach);
    EXPECT_TRUE(emptyAddress().isEmpty());
}
