// The authentication settings of the login page as the infobase context
// hands them over: a copy keeps every field, the recovery modes mean what
// the page offers, and a context that keeps no settings leaves the record
// as it was made.
#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "host/AuthSettings.h"

namespace {

using host::AdditionalAuthSettings;
using host::AuthSettingsInfo;

// Fills the whole record with values a new record does not have. From field3 on, the numbered
// fields carry their own number, as digit or word, so a copy that dropped one or mixed up two of
// them would no longer equal a fresh call of this function.
AdditionalAuthSettings everyFieldSet() {
    AdditionalAuthSettings s;
    s.setPasswordRecoveryMode(2);
    s.field2 = 2;
    s.field3 = 3;
    s.field4 = 4;
    s.field5 = 5;
    s.field6 = 6;
    s.field7 = 7;
    s.field8 = 8;
    s.field9 = u"nine";
    s.field10 = u"ten";
    s.field11 = u"eleven";
    s.field12 = u"twelve";
    s.field13 = u"thirteen";
    s.field14 = u"fourteen";
    s.setPasswordRecoveryUrl(u"https://example.test/recover");
    s.setHelpUrl(u"https://example.test/help");
    s.setShowHelpUrl(1);
    s.field18 = 18;
    s.field19 = 19;
    return s;
}

TEST(AuthSettingsTest, ACopyKeepsEveryFieldAndIsAValueOfItsOwn) {
    AuthSettingsInfo info;
    info.flag = 1;
    info.name = u"settings";
    info.settings = everyFieldSet();
    const AuthSettingsInfo copy = info;
    ASSERT_EQ(copy, info);
    // Equality alone would also hold between two empty records; this makes sure that there was
    // something to copy.
    ASSERT_NE(copy.settings, AdditionalAuthSettings{});
    const AdditionalAuthSettings& s = copy.settings;
    EXPECT_EQ(s.passwordRecoveryMode(), 2u);
    EXPECT_EQ(s.passwordRecoveryUrl(), u"https://example.test/recover");
    EXPECT_EQ(s.helpUrl(), u"https://example.test/help");
    EXPECT_EQ(s.showHelpUrl(), 1);
    EXPECT_EQ(s.field9, u"nine");
    EXPECT_EQ(s.field14, u"fourteen");
    EXPECT_EQ(s.field19, 19);

    // Assignment over an already made record is checked apart from the copy construction above.
    AdditionalAuthSettings assigned;
    assigned = info.settings;
    EXPECT_EQ(assigned, everyFieldSet());
    // The source is changed after copying, once through a setter and once directly, in text
    // fields, where shared storage would show in the copy.
    info.settings.setHelpUrl(u"changed");
    info.settings.field12 = u"changed";
    EXPECT_EQ(copy.settings, everyFieldSet()) << "the copy does not follow the original";
}

// Mode 0 shows the address, 1 and 2 offer recovery by email, and 3 as well as the largest 32-bit
// value give neither, so an unknown mode opens no way of recovery.
TEST(AuthSettingsTest, TheRecoveryModeSaysWhatTheLoginPageOffers) {
    struct Case {
        std::uint32_t mode;
        bool address;
        bool email;
    } const cases[] = {
        {0, true, false}, {1, false, true}, {2, false, true}, {3, false, false}, {0xFFFFFFFFu, false, false},
    };
    for (const Case& c : cases) {
        AdditionalAuthSettings s;
        s.setPasswordRecoveryMode(c.mode);
        EXPECT_EQ(s.showsRecoveryAddress(), c.address) << c.mode;
        EXPECT_EQ(s.offersRecoveryByEmail(), c.email) << c.mode;
    }
}

class AuthSettingsOnARoad : public zorvtest::RoadFixture {};

// Two starting records are needed: the new one shows that nothing is filled in, the filled one
// that nothing is cleared.
TEST_F(AuthSettingsOnARoad, AContextThatKeepsNoSettingsLeavesTheRecordAsItWasMade) {
    AuthSettingsInfo made;
    connection->getAuthSettings(made);
    EXPECT_EQ(made, AuthSettingsInfo{});
    AuthSettingsInfo filled;
    filled.name = u"kept";
    filled.settings = everyFieldSet();
    const AuthSettingsInfo before = filled;
    connection->getAuthSettings(filled);
    EXPECT_EQ(filled, before);
}

}  // namespace
