// The HTML form login POSTed to /qorib/start over HTTP against zorvhost, on
// a configuration of its own whose users have known passwords.
#include "FileInfoBaseUsers.h"
#include "HostFixture.h"

namespace {

// Runs the host on a configuration written by the test, so that names, passwords and rights are
// known, and counts open seances straight from the database.
class FormLoginTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        // Adds the JSON quotes only and escapes nothing, which is enough as long as the hash
        // contains no quote or backslash.
        auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
        // The password "p+q" contains the character that form encoding reads as a blank, so it has
        // to be sent as p%2Bq. Robot has a valid password but lacks the WebClient right.
        writeConfiguration(R"({"name": "Forms", "versionCode": 217, "users": [
            {"name": "clerk one", "password": )" + quoted(backend::hashPassword("p+q", backend::kMinPasswordIterations)) +
                           R"(, "rights": ["WebClient"]},
            {"name": "Robot", "password": )" + quoted(backend::hashPassword("r0b0t", backend::kMinPasswordIterations)) +
                           R"(, "rights": ["OvraQelC"]}]})");
        backend::FileInfoBase::open(infoBase().string());  // makes the database the seances are counted in
        // Trace level makes the log as talkative as possible, which gives weight to the later
        // check that no password is in it.
        startHost(publication(), {"--log-level", "trace"});
    }
    Answer post(const std::string& target, const std::string& body) {
        return exchange(port_, "POST", target, {"Content-Type: application/x-www-form-urlencoded"}, body);
    }
    // Seances that are open in the infobase.
    int openSeances() {
        // Returns -1 if the count yields no row, a value that can't be mistaken for a real count.
        backend::SqliteDatabase db(database().string());
        auto select = db.prepare("SELECT count(*) FROM seances WHERE closed = 0");
        return select.step() ? std::stoi(select.columnText(0)) : -1;
    }
};

TEST_F(FormLoginTest, Cases) {
    // The second case mixes upper-case field names, an empty field between two ampersands and a
    // query parameter, and must still log in.
    struct Case {
        const char* target;
        const char* body;
        int status;
        bool seanceLeftOpen;
    } cases[] = {
        {"/qorib/start", "usr=clerk+one&pwd=p%2Bq", 301, true},
        {"/qorib/start?L=de", "USR=clerk+one&&PWD=p%2Bq&systemlanguage=fr&lowclientconnectionspeed=ON", 301, true},
        {"/qorib/start", "usr=clerk+one&pwd=p+q", 403, false},  // "+" is a blank: a wrong password
        {"/qorib/start", "usr=nobody&pwd=p%2Bq", 403, false},
        {"/qorib/start/x", "usr=clerk+one&pwd=p%2Bq", 404, false},
        {"/qorib/start", "usr=Robot&pwd=r0b0t", 412, false},  // no web-client right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        // Earlier successful cases leave their seances open, so each case is measured by the
        // difference and not by the total.
        const int before = openSeances();
        const Answer answer = post(c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << answer;
        EXPECT_EQ(openSeances(), before + (c.seanceLeftOpen ? 1 : 0));
        EXPECT_EQ(answer.head.find("p+q"), std::string::npos);
        EXPECT_EQ(answer.body.find("p+q"), std::string::npos);
        EXPECT_EQ(answer.body.find("r0b0t"), std::string::npos);
        if (c.status != 301) continue;
        const std::string seance = answer.header("zorv-session2");
        core::Guid id;
        ASSERT_TRUE(core::from_string(seance, id)) << answer.head;
        const std::string location = answer.header("Location");
        EXPECT_EQ(location.rfind("/?", 0), 0u) << location;
        EXPECT_NE(location.find("ZORVSESSION2=" + seance), std::string::npos) << location;
        // "&OIDA-" has six characters, so this checks that the location ends with it; substr would
        // throw on a shorter location, but the checks above have found the seance id in it.
        EXPECT_EQ(location.substr(location.size() - 6), "&OIDA-") << location;
        // The browser's next page attaches to the seance by its id.
        EXPECT_EQ(get(port_, "/qorib/ping", {"zorv-session: " + seance}).status, 200);
    }
    // The query sets vl=x and the localecode field says fr; the location must carry vl=fr, so the
    // field wins. The speed value "maybe" is not "ON", and no "O=" may appear for it.
    const Answer settings = post("/qorib/start?L=de&vl=x", "usr=clerk+one&pwd=p%2Bq&localecode=fr&lowclientconnectionspeed=maybe");
    const std::string location = settings.header("Location");
    EXPECT_NE(location.find("L=de"), std::string::npos) << location;
    EXPECT_NE(location.find("vl=fr"), std::string::npos) << "the request's own parameter takes the field: " << location;
    EXPECT_EQ(location.find("O="), std::string::npos) << location;

    // The host is stopped before its log is read, so that the log is complete.
    ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
    ASSERT_TRUE(host_->waitForExit());
    const std::string log = host_->errorText();
    // Also guards the checks below, which would pass on an empty log without proving anything.
    EXPECT_NE(log.find("clerk one"), std::string::npos) << "attempts are logged with the user name";
    EXPECT_EQ(log.find("p+q"), std::string::npos) << "the password reached the log";
    // The encoded form is searched for as well, since a raw request body written to the log would
    // contain p%2Bq and not p+q.
    EXPECT_EQ(log.find("p%2Bq"), std::string::npos) << "the password reached the log";
    EXPECT_EQ(log.find("r0b0t"), std::string::npos) << "the password reached the log";
    // The process has already exited, so its handle is dropped here.
    host_.reset();
}

}  // namespace
