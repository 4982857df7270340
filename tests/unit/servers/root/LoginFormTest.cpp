// The fields of the HTML form login's body: decoding, names without regard
// to case, the switches, and the walk over the '&'-separated segments.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "servers/root/LoginForm.h"

using namespace zorvcore;

TEST(LoginFormTest, FieldsAreDecodedAndMatchedWithoutRegardToCase) {
    // The line is split before it is decoded, so %26 gives "a&b" and starts no new field. '+'
    // becomes a space and %2B a plus. Spaces around names and values are dropped, the last of two
    // equal names wins, and a name without '=' gives an empty value.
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
    // The switch has three results: "ON" in any case gives low, "Off" gives normal, and any other
    // word leaves the text empty.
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
    // The cursor is a view into `text` and is moved on by each call, so `text` has to stay alive
    // and unchanged during the walk.
    std::u16string_view cursor(text), segment;
    std::vector<std::u16string> seen;
    while (nextQuerySegment(cursor, segment)) seen.emplace_back(segment);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a=1", u"b"}));
}

namespace {

core::ComPtr<core::IRandomAccessStream> bodyOf(const std::string& text) {
    auto body = core::create_memory_stream();
    core::write_all(body.get(), text);
    // Writing leaves the position at the end; without going back, the reader would find an empty
    // body.
    body->seek(0);
    return body;
}

}  // namespace

TEST(LoginFormTest, TheFormLineIsReadOnceAndNoFurtherThanItsLimit) {
    const std::string atLimit(kLoginFormLineLimit, 'a');
    // A CR LF that the reads of 4096 bytes split in two.
    const std::string split = std::string(4095, 'b') + "\r\nrest";
    // No value means the line was refused, which is not the same as an empty line. The line end
    // does not count towards the limit: a full line with CR LF passes, one more letter does not.
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> line;
    } cases[] = {
        {"empty", "", ""},
        {"first line", "usr=a&pwd=b\r\nmore\r\n", "usr=a&pwd=b"},
        {"no line end", "usr=a&pwd=b", "usr=a&pwd=b"},
        {"line end split between reads", split, std::string(4095, 'b')},
        {"a line of the limit", atLimit + "\r\n", atLimit},
        {"a body of the limit without line end", atLimit, atLimit},
        {"a line over the limit", atLimit + "a\r\n", std::nullopt},
        {"a body over the limit without line end", atLimit + "a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readFormLine(bodyOf(c.body).get()), c.line) << c.name;
    }
    // A missing body counts as an empty line, not as a refusal.
    EXPECT_EQ(readFormLine(nullptr), std::string()) << "no body";

    // A body of 64 MiB on one line is refused after reading little more than the limit.
    auto huge = bodyOf(std::string(64 * 1024 * 1024, 'x'));
    EXPECT_EQ(readFormLine(huge.get()), std::nullopt);
    // The position tells how far the reader went; the 2 leaves room for a CR LF behind a full
    // line.
    EXPECT_LE(huge->position(), kLoginFormLineLimit + 2);
}
