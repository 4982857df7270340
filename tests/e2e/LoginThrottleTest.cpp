// The login throttle of the demo platform over HTTP: failed passwords lock
// the user and the address, wrong one-time codes end a pending login.
#include <thread>

#include "ClientCredentials.h"
#include "HostFixture.h"

namespace {

constexpr const char* kLogin = "/qorib/login?version=8.3.19.1229&clnId=5b0cb8a9-3f0e-4d8b-9d7a-1c2e3f405162";

class LoginThrottleTest : public DemoHostTest {
protected:
    // Starts the host with a lock of `lockSeconds` after five failures,
    // answered at once (no answer held back).
    void startWithLock(int lockSeconds) {
        const std::string file = publication();
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string lock = std::to_string(lockSeconds);
        text.insert(text.find('{') + 1, R"( "loginThrottle": {"failures": 5, "lockSeconds": )" + lock +
                                            R"(, "maxLockSeconds": )" + lock + R"(, "maxDelaySeconds": 0},)");
        std::ofstream(file, std::ios::trunc) << text;
        startHost(file);
    }
    void wrongPasswords(const char* user, int count) {
        for (int i = 1; i <= count; ++i) EXPECT_EQ(password(user, "nope").status, 403) << "wrong password " << i;
    }
    Answer login(const std::string& query) { return exchange(port_, "POST", kLogin + query, {}); }
    Answer password(const std::string& user, const std::string& password) {
        return login("&cred=" + cred(user, password));
    }
    // The log of the host, which it ends for.
    std::string stopAndReadLog() {
        EXPECT_EQ(kill(host_->pid(), SIGTERM), 0);
        EXPECT_TRUE(host_->waitForExit());
        std::string log = host_->errorText();
        host_.reset();
        return log;
    }
};

// A lock far longer than the test: what it refuses does not depend on how
// fast the host answers.
TEST_F(LoginThrottleTest, FailedPasswordsLockTheUserWhateverItsPassword) {
    startWithLock(600);
    wrongPasswords("Clerk", 5);
    struct Case {
        const char* name;
        const char* password;
    } locked[] = {{"a sixth wrong password", "nope"}, {"the right password", "clerk"}};
    for (const Case& c : locked) {
        SCOPED_TRACE(c.name);
        const Answer answer = password("Clerk", c.password);
        EXPECT_EQ(answer.status, 403) << answer;
        EXPECT_TRUE(answer.header("zorv-session").empty()) << answer.head;
    }
    const std::string log = stopAndReadLog();
    EXPECT_NE(log.find("user=Clerk result=locked after failed attempts"), std::string::npos) << log;
    EXPECT_EQ(log.find("nope"), std::string::npos) << "a password reached the log";
}

// Once a lock of a second has passed, the right password logs in (a locked
// attempt counts no failure, so trying again does not prolong it).
TEST_F(LoginThrottleTest, TheRightPasswordLogsInOnceTheLockEnded) {
    startWithLock(1);
    wrongPasswords("Clerk", 5);
    const auto deadline = Clock::now() + kWait;
    Answer done;
    do {
        std::this_thread::sleep_for(100ms);
        done = password("Clerk", "clerk");
    } while (done.status == 403 && Clock::now() < deadline);
    EXPECT_EQ(done.status, 200) << done;
    EXPECT_EQ(exchange(port_, "GET", "/qorib/ping", {"zorv-session: " + done.header("zorv-session")}).status, 200);
}

TEST_F(LoginThrottleTest, WrongCodesEndAPendingLogin) {
    startWithLock(600);
    const auto start = [&] {
        const Answer first = password("Auditor", "auditor");
        EXPECT_EQ(first.header("zorv-error-code"), "-14") << first;
        const std::string state = first.header("zorv-second-factor");
        return state.size() > 2 ? state.substr(2, 36) : std::string();
    };
    const auto continueWith = [&](const std::string& seance, const std::string& code) {
        return login("&Data2FA=1%3A" + seance + "%3A" + code + "&cred=" + cred("Auditor", "auditor"));
    };
    const std::string code = oathtoolCode();
    ASSERT_EQ(code.size(), 6u) << "oathtool --totp gives six digits";
    const std::string wrong = code == "000000" ? "111111" : "000000";

    const std::string seance = start();
    for (int i = 1; i <= 5; ++i) EXPECT_NE(continueWith(seance, wrong).status, 200) << "wrong code " << i;
    const Answer sixth = continueWith(seance, code);
    EXPECT_NE(sixth.status, 200) << "the right code after five wrong ones: " << sixth;
    EXPECT_NE(exchange(port_, "GET", "/qorib/ping", {"zorv-session: " + seance}).status, 200);

    // A new login takes the code.
    const std::string again = start();
    const Answer done = continueWith(again, code);
    EXPECT_EQ(done.status, 200) << done;
    EXPECT_EQ(done.header("zorv-session"), again);

    const std::string log = stopAndReadLog();
    EXPECT_NE(log.find("user=Auditor result=wrong code, the login ended"), std::string::npos) << log;
    EXPECT_EQ(log.find(wrong), std::string::npos) << "a code reached the log";
}

}  // namespace
