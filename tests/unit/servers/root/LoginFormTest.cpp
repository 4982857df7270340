// The fields of the HTML form login's body: decoding, names without regard
// to case, the switches, and the walk over the '&'-separated segments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/root/LoginForm.h"

using namespace zorvcore;

TEST(LoginFormTest, FieldsAreDecodedAndMatchedWithoutRegardToCase) {
    struct Case {
        const char* line;
        const char* user;
        const char* password;
    } cases[] = {
        {"usr=clerk+one&pwd=p%2Bq", "clerk one", "p+q"},
        {"USR=clerk+one&&PWD=p%2Bq&", "clerk one", "p+q"},
        {"&usr = clerk+one &pwd= p%2Bq ", "clerk one", "p+q"},
        {"usr=a%26b&pwd=x", "a&b", "x"},
        {"usr=first&usr=second&pwd", "second", ""},
        {"usr=%D0%9A%D0%BB%D0%B5%D1%80%D0%BA&pwd=", "Клерк", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const LoginFormFields fields = parseLoginForm(c.line);
        EXPECT_EQ(fields.user.toUtf8(), c.user) << c.line;
        EXPECT_EQ(fields.password.toUtf8(), c.password) << c.line;
    }
}

TEST(LoginFormTest, SwitchesAndSettings) {
    LoginFormFields f = parseLoginForm("lowclientconnectionspeed=ON&trmes=0&launchparameter=run&systemlanguage=de"
                                       "&localecode=fr&zone=7");
    EXPECT_EQ(f.connectionSpeed, u"low");
    EXPECT_TRUE(f.trmes) << "presence sets the flag whatever its value";
    EXPECT_EQ(f.launchParameter, u"run");
    EXPECT_EQ(f.systemLanguage, u"de");
    EXPECT_EQ(f.localeCode, u"fr");
    EXPECT_EQ(f.zone, u"7");
    EXPECT_EQ(parseLoginForm("lowclientconnectionspeed=Off").connectionSpeed, u"normal");
    EXPECT_EQ(parseLoginForm("lowclientconnectionspeed=maybe").connectionSpeed, u"");
    EXPECT_FALSE(parseLoginForm("usr=x").trmes);
}

TEST(NextQuerySegmentTest, SkipsEmptyRuns) {
    const std::u16string text = u"&&a=1&&b&";
    std::u16string_view cursor(text), segment;
    std::vector<std::u16string> seen;
    while (nextQuerySegment(cursor, segment)) seen.emplace_back(segment);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a=1", u"b"}));
}
