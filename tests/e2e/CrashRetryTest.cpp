// Ordered POSTs of one session across hard crashes of zorvhost: the host is
// killed with SIGKILL at random moments while a client runs requests of the
// counting component (tests/e2e/counting), restarted on the same infobase,
// and the client repeats its unanswered request with the same
// synchronisation id. The component's rows in the infobase tell how many
// times each request took effect. The same rows show that a host ended by
// SIGTERM answers every request it ran.
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <stop_token>

#include "HostFixture.h"
#include "LoopbackClient.h"
#include "core/Value.h"

namespace {

constexpr int kKillPoints = 40;
constexpr const char* kRowPrefix = "zorvcounting/";

bool complete(const Answer& a) {
    if (a.status == 0) return false;
    const std::string length = a.header("Content-Length");
    return !length.empty() && a.body.size() == std::stoul(length);
}

std::string wholeText(const Answer& a) { return a.head + "\r\n\r\n" + a.body; }

// The execution id an answer body of the counting server names; empty for other answers.
std::string executionOf(const std::string& body) {
    const auto at = body.find("execution=");
    if (at == std::string::npos) return {};
    const auto from = at + 10;
    return body.substr(from, body.find('\n', from) - from);
}

class CrashRetryTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        publicationFile_ = writeFile("demo/counting.json", R"({"connectString": "File=\"infobase\";",
            "applicationName": "WebClient", "components": ["zorvcounting"]})");
        startHost(publicationFile_);
    }

    std::string formLogin(const std::string& user, const std::string& password) {
        const Answer a = exchange(port_, "POST", "/qorib/start", {"Content-Type: application/x-www-form-urlencoded"},
                                  "usr=" + user + "&pwd=" + password);
        EXPECT_EQ(a.status, 301) << a;
        return a.header("zorv-session2");
    }

    Answer post(const std::string& session, int syncId, const std::string& target) {
        return exchange(port_, "POST", target,
                        {"zorv-session: " + session, "zorv-request-sync-id: " + std::to_string(syncId)});
    }

    // The rows of the counting component for the seance: execution ids by sync id.
    std::map<int, std::vector<std::string>> runs(const std::string& session) {
        std::map<int, std::vector<std::string>> out;
        backend::SqliteDatabase db(database().string());
        auto select = db.prepare("SELECT name FROM settings WHERE seance = ?");
        select.bindText(1, session);
        while (select.step()) {
            const std::string name = select.columnBlob(0);
            if (name.rfind(kRowPrefix, 0) != 0) continue;
            const std::string rest = name.substr(std::char_traits<char>::length(kRowPrefix));
            const auto slash = rest.find('/');
            out[std::stoi(rest.substr(0, slash))].push_back(rest.substr(slash + 1));
        }
        return out;
    }

    // The seance's last answered synchronisation id as the infobase keeps it; -1 when none.
    std::int32_t storedSyncId(const std::string& session) {
        backend::SqliteDatabase db(database().string());
        auto select = db.prepare("SELECT kind, data FROM settings WHERE seance = ? AND name = ?");
        select.bindText(1, session).bindBlob(2, "zorv_request_sync_id");
        if (!select.step()) return -1;
        auto value = core::query<core::IValue>(core::read_stored_value(select.columnText(0), select.columnBlob(1)).get());
        return value ? static_cast<std::int32_t>(value->getNumber().toInt64()) : -1;
    }

    // Kills the host at once and reaps it.
    void crashHost() {
        ASSERT_TRUE(host_);
        kill(host_->pid(), SIGKILL);
        const auto code = host_->waitForExit();
        ASSERT_TRUE(code) << "zorvhost did not end after SIGKILL";
        host_.reset();
    }

    std::string publicationFile_;
};

// Every request up to the last one sent took effect exactly once, whatever
// moment the kill hit: a repetition gets the stored answer (the same bytes),
// or runs when the first attempt had not taken effect, or is refused with
// -5 when the attempt had committed but its answer was never stored.
TEST_F(CrashRetryTest, KilledHostNeverRunsARequestTwiceNorLosesAnAnswer) {
    // ZORV_CRASH_SEED repeats a run; the seed of every run is printed.
    const char* given = std::getenv("ZORV_CRASH_SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("CrashRetryTest seed %u (ZORV_CRASH_SEED=%u repeats it)\n", seed, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    const std::string session = formLogin("Clerk", "clerk");
    ASSERT_FALSE(session.empty());

    std::map<int, std::string> targets;  // the URL of each sync id: a repetition sends the same one
    std::map<int, Answer> answers;       // the last answer the client saw for each sync id
    std::map<std::string, int> outcomes;
    // The first ordered POST of a session has nothing to be ordered against
    // (the seance has no sync id yet): it runs before any kill.
    targets[1] = "/qorib/count";
    answers[1] = post(session, 1, targets[1]);
    ASSERT_EQ(answers[1].status, 200) << answers[1];
    int next = 2;

    // Every sync id up to `last` took effect once, the one after it at most
    // once when `pending` (its request is still unanswered), none beyond.
    auto checkRuns = [&](int last, bool pending = false) {
        const auto rows = runs(session);
        for (int n = 1; n <= last; ++n) {
            const auto it = rows.find(n);
            ASSERT_TRUE(it != rows.end()) << "sync id " << n << " never took effect";
            ASSERT_EQ(it->second.size(), 1u) << "sync id " << n << " took effect " << it->second.size() << " times";
            if (answers.count(n) && answers[n].status == 200) {
                ASSERT_EQ(executionOf(answers[n].body), it->second.front()) << "the answer of sync id " << n
                                                                       << " is not that of its run:\n" << answers[n];
            }
        }
        auto beyond = rows.upper_bound(last);
        if (pending && beyond != rows.end() && beyond->first == last + 1) {
            ASSERT_EQ(beyond->second.size(), 1u) << "sync id " << last + 1 << " took effect more than once";
            ++beyond;
        }
        ASSERT_TRUE(beyond == rows.end()) << "a request beyond " << last << " took effect";
    };

    for (int point = 0; point < kKillPoints; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        // The client runs requests until the kill takes the host away under
        // it: after a random delay, or a random moment into the k-th request
        // of the round.
        std::atomic<int> sent{0};
        const bool afterRequests = point % 2 == 1;
        const int delayMs = between(1, 120), requests = between(1, 8), intoUs = between(0, 4000);
        const pid_t pid = host_->pid();
        std::jthread killer([&, pid](std::stop_token stop) {
            if (afterRequests) {
                while (sent < requests && !stop.stop_requested())
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::this_thread::sleep_for(std::chrono::microseconds(intoUs));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            }
            kill(pid, SIGKILL);
        });
        int unanswered = 0;
        for (;;) {
            const int n = next;
            ++sent;
            targets.emplace(n, "/qorib/count?hold=" + std::to_string(between(0, 3)) +
                                   "&linger=" + std::to_string(between(0, 3)));
            const Answer a = post(session, n, targets[n]);
            if (!complete(a)) {
                unanswered = n;
                break;
            }
            ASSERT_EQ(a.status, 200) << a;
            ASSERT_NE(a.body.find("seance=" + session + " sync=" + std::to_string(n) + " "), std::string::npos) << a;
            answers[n] = a;
            ++next;
            ASSERT_LT(next, 100000) << "the kill never came";
        }
        killer.join();
        ASSERT_NO_FATAL_FAILURE(crashHost());
        ASSERT_NO_FATAL_FAILURE(startHost(publicationFile_));

        // The last answer the client saw comes back the same, byte for byte,
        // unless the unanswered request had got as far as recording its sync
        // id (a refused request records none).
        const int answered = unanswered - 1;
        const std::int32_t recorded = storedSyncId(session);
        ASSERT_LE(recorded, unanswered);
        {
            const Answer replay = post(session, answered, targets[answered]);
            if (recorded > answered) {
                EXPECT_EQ(replay.status, 417) << replay;
            } else {
                EXPECT_EQ(wholeText(replay), wholeText(answers[answered])) << "the answer changed";
            }
            ASSERT_NO_FATAL_FAILURE(checkRuns(answered, true));
        }

        // The repetition of the unanswered request.
        const bool hadRun = runs(session).count(unanswered) != 0;
        const Answer retried = post(session, unanswered, targets[unanswered]);
        ASSERT_TRUE(complete(retried)) << retried;
        if (retried.status == 200) {
            ASSERT_NE(retried.body.find("sync=" + std::to_string(unanswered) + " "), std::string::npos) << retried;
            ++outcomes[hadRun ? "replayed" : "ran after the restart"];
        } else {
            ASSERT_EQ(retried.status, 500) << retried;
            ASSERT_EQ(retried.header("zorv-error-code"), "-5") << retried;
            ASSERT_TRUE(hadRun) << "refused a request that had never taken effect";
            ++outcomes["refused: committed, answer not stored"];
        }
        answers[unanswered] = retried;
        ASSERT_NO_FATAL_FAILURE(checkRuns(unanswered));
        // Repeated once more it gives the same bytes.
        EXPECT_EQ(wholeText(post(session, unanswered, targets[unanswered])), wholeText(retried));
        next = unanswered + 1;
    }
    ASSERT_NO_FATAL_FAILURE(checkRuns(next - 1));
    std::ostringstream summary;
    summary << (next - 1) << " requests over " << kKillPoints << " kills;";
    for (const auto& [what, count] : outcomes) summary << " " << what << ": " << count << ";";
    RecordProperty("outcomes", summary.str());
    std::cout << "[          ] " << summary.str() << "\n";
}

// A client of the SIGTERM test: one session whose ordered POSTs go over a
// keep-alive connection, a new one after an answer that closes it, until the
// host goes away.
struct TerminatedClient {
    std::string session;
    int next = 2;                          // the sync id of the next request: the first one not answered
    std::map<int, std::string> answered;   // the execution id of each answer
    std::string failure;                   // an answer other than 200

    void runUntilRefused(std::uint16_t port) {
        std::unique_ptr<zorvtest::LoopbackClient> connection;
        for (;;) {
            if (!connection) {
                connection = std::make_unique<zorvtest::LoopbackClient>(port, kWait);
                if (!connection->connected()) return;
            }
            const auto a = connection->request(
                "POST", "/qorib/count", {},
                {{"zorv-session", session}, {"zorv-request-sync-id", std::to_string(next)}});
            if (!a.ok) return;
            if (a.status != 200) {
                failure = "sync id " + std::to_string(next) + " answered " + std::to_string(a.status) + ": " + a.body;
                return;
            }
            answered[next++] = executionOf(a.body);
            if (!a.keepAlive) connection.reset();
        }
    }
};

// SIGTERM under load: the host stops reading requests, answers every one it
// read and ends with exit code 0. A request that ran has been answered;
// one left unanswered never ran, so that the client sends it again with the
// same sync id after the restart.
TEST_F(CrashRetryTest, TerminatedHostAnswersEveryRequestThatRan) {
    constexpr int kClients = 8;
    constexpr int kTerminations = 50;
    const char* given = std::getenv("ZORV_CRASH_SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("TerminatedHostAnswersEveryRequestThatRan seed %u (ZORV_CRASH_SEED=%u repeats it)\n", seed, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    std::vector<TerminatedClient> clients(kClients);
    for (auto& client : clients) {
        client.session = formLogin("Clerk", "clerk");
        ASSERT_FALSE(client.session.empty());
        // The first ordered POST of a session runs before any signal (see above).
        const Answer first = post(client.session, 1, "/qorib/count");
        ASSERT_EQ(first.status, 200) << first;
        client.answered[1] = executionOf(first.body);
    }
    for (int round = 0; round < kTerminations; ++round) {
        SCOPED_TRACE("termination " + std::to_string(round));
        {
            std::vector<std::jthread> running;
            for (auto& client : clients) running.emplace_back([&client, port = port_] { client.runUntilRefused(port); });
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(5000, 30000)(random)));
            ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
        }
        const auto code = host_->waitForExit();
        ASSERT_TRUE(code) << "zorvhost did not end after SIGTERM";
        ASSERT_EQ(*code, 0) << host_->errorText();
        host_.reset();
        for (auto& client : clients) {
            ASSERT_EQ(client.failure, "");
            const auto rows = runs(client.session);
            for (const auto& [syncId, execution] : client.answered) {
                const auto it = rows.find(syncId);
                ASSERT_TRUE(it != rows.end() && it->second == std::vector<std::string>{execution})
                    << "the answered sync id " << syncId << " is not exactly its one run";
            }
            ASSERT_EQ(rows.size(), client.answered.size())
                << "sync id " << client.next << " ran, but its connection closed without its answer";
        }
        ASSERT_NO_FATAL_FAILURE(startHost(publicationFile_));
    }
    std::cout << "[          ] " << kTerminations << " terminations; requests answered:";
    for (const auto& client : clients) std::cout << " " << client.answered.size();
    std::cout << "\n";
}

// Whether the process has a file of the folder open (named or unlinked).
bool holdsFileIn(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.parent_path() == folder) return true;
    }
    return false;
}

// A body beyond the spool threshold goes to a temporary file while it
// arrives; a kill in the middle of the upload leaves none of those files.
TEST_F(CrashRetryTest, KilledHostLeavesNoSpooledBodyInTheTemporaryFolder) {
    const fs::path temp = dir_ / "temp";
    fs::create_directories(temp);
    const std::string publication = writeFile("demo/temp.json", R"({"connectString": "File=\"infobase\";",
        "tempFilesPath": ")" + temp.string() + "\"}");
    ASSERT_NO_FATAL_FAILURE(crashHost());
    const std::string head = "POST /qorib/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8388608\r\n\r\n";
    for (int crash = 0; crash < 10; ++crash) {
        SCOPED_TRACE("crash " + std::to_string(crash));
        ASSERT_NO_FATAL_FAILURE(startHost(publication, {}, {"TMPDIR=" + temp.string()}));
        zorvtest::LoopbackClient upload(port_, kWait);
        ASSERT_FALSE(upload.sendRaw(head + std::string(2 * 1024 * 1024, 'x')));
        const auto deadline = Clock::now() + kWait;
        while (!holdsFileIn(host_->pid(), temp) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(holdsFileIn(host_->pid(), temp)) << "the body was not spooled to the temporary folder";
        ASSERT_NO_FATAL_FAILURE(crashHost());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename().string());
        ASSERT_EQ(left, std::vector<std::string>{}) << "files left in the temporary folder";
    }
}

// The publication's components are loaded at start; one that is missing
// leaves every request answered 503 with the reason.
TEST_F(CrashRetryTest, PublicationComponentsAreLoadedOrRefused) {
    const std::string session = formLogin("Manager", "manager");
    EXPECT_EQ(post(session, 1, "/qorib/count").status, 200);
    EXPECT_EQ(exchange(port_, "GET", "/qorib/count", {"zorv-session: " + session}).status, 405);
    stopHost();

    startHost(writeFile("demo/missing.json", R"({"connectString": "File=\"infobase\";",
        "components": ["zorvcounting", "zorvnosuchcomponent"]})"));
    const Answer refused = get(port_, "/qorib/ping", {"zorv-session: " + session});
    EXPECT_EQ(refused.status, 503) << refused;
    EXPECT_NE(refused.body.find("zorvnosuchcomponent"), std::string::npos) << refused;
    stopHost();

    // A component is named by its module name, never by a path.
    for (const char* components : {R"(["../lib/zorvcounting"])", R"("zorvcounting")", R"([7])"}) {
        SCOPED_TRACE(components);
        HostChild refusing({"--listen", "127.0.0.1:0", "--publication",
                            writeFile("demo/bad.json", std::string(R"({"connectString": "File=\"infobase\";",
                                "components": )") + components + "}")});
        ASSERT_TRUE(refusing.started());
        EXPECT_EQ(refusing.waitForExit(), 2);
        EXPECT_NE(refusing.errorText().find("\"components\""), std::string::npos);
    }
}

}  // namespace
