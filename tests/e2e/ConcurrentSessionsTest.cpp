// Many clients at once against one zorvhost: 32 threads (12 under the
// sanitizers), each opening sessions of the demo users one after another and
// running a mix of pings, ordered POSTs of the counting component
// (tests/e2e/counting) with repetitions, desktop saves and loads and messages. Every answer must
// belong to its own session: its session id, its stored answers, its user's
// desktop.
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "HostFixture.h"
#include "core/Base64.h"

namespace {

// Under the sanitizers fewer clients: on the worker thread every login and
// request of all clients runs one after another, several times slower.
constexpr int kClients = kSanitizedBuild ? 12 : 32;
constexpr int kSessionsPerClient = 2;
constexpr auto kSessionTime = 3s;  // how long each session runs its mix
constexpr const char* kVersion = "8.3.19.1229";

struct DemoUser {
    const char* name;
    const char* password;
    int desktopBase;  // the user's desktops carry desktopValue2 in [base, base + 99]
};
constexpr DemoUser kUsers[] = {{"Administrator", "admin", 1000}, {"Manager", "manager", 2000}, {"Clerk", "clerk", 3000}};

// "cred" of the clients' login: Base64 of user, U+0008, password, percent-encoded.
std::string cred(const DemoUser& user) {
    std::string encoded;
    for (char c : core::encode_base64(std::string(user.name) + '\b' + user.password)) {
        if (c == '+') encoded += "%2B";
        else if (c == '/') encoded += "%2F";
        else if (c == '=') encoded += "%3D";
        else encoded += c;
    }
    return encoded;
}

std::string desktopDocument(int value2) {
    return R"(<?xml version="1.0"?>
<DesktopInfo xmlns="http://zorv.local/8.2/managed-application/core">
  <desktopValue1>2</desktopValue1><desktopValue2>)" +
           std::to_string(value2) + R"(</desktopValue2>
  <entries1><entry value="0" hasWindowSettings="true" trailingValue="0"><name lang="en">Products</name></entry></entries1>
  <entries2/>
</DesktopInfo>)";
}

// desktopValue2 of a desktop answer; -1 when it has none.
int desktopValue2(const std::string& body) {
    const std::string open = "<desktopValue2>";
    const auto at = body.find(open);
    if (at == std::string::npos) return -1;
    return std::atoi(body.c_str() + at + open.size());
}

std::string wholeText(const Answer& a) { return a.head + "\r\n\r\n" + a.body; }

// What the clients found wrong, kept to a few lines each.
class Findings {
public:
    void add(const std::string& what) {
        std::lock_guard lock(mutex_);
        if (lines_.size() < 40) lines_.push_back(what);
        ++count_;
    }
    std::string text() const {
        std::string out = std::to_string(count_) + " findings:\n";
        for (const auto& line : lines_) out += line + "\n---\n";
        return out;
    }
    bool empty() const { return count_ == 0; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int count_ = 0;
};

// One session as its client sees it.
struct ClientSession {
    std::string id;
    const DemoUser* user = nullptr;
    std::int32_t nextSyncId = 1;
    std::set<std::int32_t> countIds;  // sync ids of the counting requests it sent
    bool savedDesktop = false;
};

// What the client threads share.
struct Clients {
    Findings findings;
    std::mutex mutex;
    std::vector<ClientSession> sessions;  // every session, when its client is done with it
    std::set<std::string> ids;            // every session id a login gave
};

// Parameter: whether requests run inline on the front's handler threads (at
// once in the library) or one after another on the connection's worker.
class ConcurrentSessionsTest : public DemoHostTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        const std::string file = writeFile("demo/counting.json", std::string(R"({"connectString": "File=\"infobase\";",
            "applicationName": "WebClient", "components": ["zorvcounting"], "runInline": )") +
                                                                     (GetParam() ? "true" : "false") + "}");
        // More handler threads than the fixture's default, so that requests really overlap.
        startHost(file, {"--threads", "8"});
    }
    void TearDown() override {
        if (host_) stopHost();
        DemoHostTest::TearDown();
    }

    // Sync ids of the counting component's rows, by seance.
    std::map<std::string, std::multiset<std::int32_t>> countingRows() {
        std::map<std::string, std::multiset<std::int32_t>> out;
        backend::SqliteDatabase db(database().string());
        auto select = db.prepare("SELECT seance, name FROM settings");
        while (select.step()) {
            const std::string name = select.columnBlob(1);
            const std::string prefix = "zorvcounting/";
            if (name.rfind(prefix, 0) != 0) continue;
            out[select.columnText(0)].insert(std::stoi(name.substr(prefix.size())));
        }
        return out;
    }

    // The client of one thread: its sessions one after another, each running
    // the mix for kSessionTime.
    void runClient(int client, Clients& shared) {
        Findings& findings = shared.findings;
        std::mt19937 random(static_cast<unsigned>(client) * 7919u + 17u);
        auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
        for (int round = 0; round < kSessionsPerClient; ++round) {
            ClientSession s;
            s.user = &kUsers[(client + round) % std::size(kUsers)];
            const std::string where = std::string("client ") + std::to_string(client) + " round " +
                                      std::to_string(round) + " user " + s.user->name + ": ";
            if (!login(s, client % 4 == 0, findings, where)) continue;
            {
                std::lock_guard lock(shared.mutex);
                if (!shared.ids.insert(s.id).second) findings.add(where + "a session id given twice: " + s.id);
            }
            const auto end = Clock::now() + kSessionTime;
            while (Clock::now() < end) {
                const int pick = std::uniform_int_distribution<int>(0, 9)(random);
                if (pick < 2) ping(s, findings, where);
                else if (pick < 6) count(s, chance(30), findings, where);
                else if (pick < 7) saveDesktop(s, std::uniform_int_distribution<int>(0, 99)(random), findings, where);
                else if (pick < 9) loadDesktop(s, findings, where);
                else messages(s, findings, where);
            }
            std::lock_guard lock(shared.mutex);
            shared.sessions.push_back(std::move(s));
        }
    }

    // Checks what every answer of a session must keep: it names no other session.
    static void checkOwn(const ClientSession& s, const Answer& a, Findings& findings, const std::string& where) {
        for (const char* header : {"zorv-session", "zorv-session2"}) {
            const std::string named = a.header(header);
            if (!named.empty() && named != s.id)
                findings.add(where + header + " names " + named + ", not " + s.id + "\n" + wholeText(a));
        }
    }

    bool login(ClientSession& s, bool clientLogin, Findings& findings, const std::string& where) {
        Answer a;
        if (clientLogin) {
            a = exchange(port_, "POST",
                         std::string("/qorib/login?version=") + kVersion + "&clnId=" +
                             core::to_string(core::create_UUID()).toUtf8() + "&cred=" + cred(*s.user));
            s.id = a.header("zorv-session");
            if (a.status != 200 || s.id.empty()) findings.add(where + "client login failed\n" + wholeText(a));
        } else {
            a = exchange(port_, "POST", "/qorib/start", {"Content-Type: application/x-www-form-urlencoded"},
                         std::string("usr=") + s.user->name + "&pwd=" + s.user->password);
            s.id = a.header("zorv-session2");
            if (a.status != 301 || s.id.empty()) findings.add(where + "form login failed\n" + wholeText(a));
        }
        return !s.id.empty();
    }

    Answer inSession(const ClientSession& s, const std::string& method, const std::string& target,
                     std::int32_t syncId = -1, const std::string& body = {}) {
        std::vector<std::string> headers{"zorv-session: " + s.id};
        if (syncId != -1) headers.push_back("zorv-request-sync-id: " + std::to_string(syncId));
        return exchange(port_, method, target, headers, body);
    }

    void ping(ClientSession& s, Findings& findings, const std::string& where) {
        const Answer a = inSession(s, "GET", "/qorib/ping");
        if (a.status != 200) findings.add(where + "ping\n" + wholeText(a));
        checkOwn(s, a, findings, where);
    }

    // An ordered POST of the counting component, sometimes repeated: the
    // repetition is the stored answer of this session's own request.
    void count(ClientSession& s, bool repeat, Findings& findings, const std::string& where) {
        const std::int32_t n = s.nextSyncId++;
        const Answer a = inSession(s, "POST", "/qorib/count", n);
        const std::string expected = "seance=" + s.id + " sync=" + std::to_string(n) + " ";
        if (a.status != 200 || a.body.rfind(expected, 0) != 0) findings.add(where + "count " + std::to_string(n) + "\n" + wholeText(a));
        s.countIds.insert(n);
        checkOwn(s, a, findings, where);
        if (!repeat) return;
        const Answer again = inSession(s, "POST", "/qorib/count", n);
        if (wholeText(again) != wholeText(a))
            findings.add(where + "the repetition of " + std::to_string(n) + " is not the stored answer\n" +
                         wholeText(again) + "\nbut first\n" + wholeText(a));
    }

    void saveDesktop(ClientSession& s, int variant, Findings& findings, const std::string& where) {
        const std::int32_t n = s.nextSyncId++;
        const Answer a = inSession(s, "POST", "/qorib/desktop", n, desktopDocument(s.user->desktopBase + variant));
        if (a.status != 200) findings.add(where + "desktop save\n" + wholeText(a));
        else s.savedDesktop = true;
        checkOwn(s, a, findings, where);
    }

    // The desktop a session loads is its user's: one the user's sessions
    // saved, or the configuration's own until one of them has.
    void loadDesktop(ClientSession& s, Findings& findings, const std::string& where) {
        const Answer a = inSession(s, "GET", "/qorib/desktop?applyUserSettings");
        checkOwn(s, a, findings, where);
        if (a.status != 200) return findings.add(where + "desktop load\n" + wholeText(a));
        const int value = desktopValue2(a.body);
        const bool users = value >= s.user->desktopBase && value < s.user->desktopBase + 100;
        if (!users && (s.savedDesktop || value >= 1000))
            findings.add(where + "the desktop of another user: desktopValue2 " + std::to_string(value));
    }

    void messages(ClientSession& s, Findings& findings, const std::string& where) {
        const std::int32_t n = s.nextSyncId++;
        const Answer a = inSession(s, "POST", "/qorib/messages", n);
        if (a.status != 204 && a.status != 200) findings.add(where + "messages\n" + wholeText(a));
        checkOwn(s, a, findings, where);
    }
};

TEST_P(ConcurrentSessionsTest, EveryAnswerBelongsToItsOwnSession) {
    Clients shared;
    {
        std::vector<std::jthread> clients;
        for (int client = 0; client < kClients; ++client) clients.emplace_back([&, client] { runClient(client, shared); });
    }
    EXPECT_TRUE(shared.findings.empty()) << shared.findings.text();
    const std::vector<ClientSession>& sessions = shared.sessions;
    ASSERT_EQ(sessions.size(), std::size_t(kClients * kSessionsPerClient));

    // Each counting request took effect once, in its own seance.
    const auto rows = countingRows();
    std::size_t requests = 0;
    for (const ClientSession& s : sessions) {
        SCOPED_TRACE(s.id);
        const auto it = rows.find(s.id);
        const std::multiset<std::int32_t> expected(s.countIds.begin(), s.countIds.end());
        EXPECT_EQ(it == rows.end() ? std::multiset<std::int32_t>{} : it->second, expected);
        requests += s.countIds.size();
    }
    EXPECT_EQ(rows.size(), std::count_if(sessions.begin(), sessions.end(),
                                         [](const ClientSession& s) { return !s.countIds.empty(); }))
        << "rows of a seance no client had";
    std::cout << "[          ] " << sessions.size() << " sessions, " << requests << " counting requests\n";
}

INSTANTIATE_TEST_SUITE_P(Requests, ConcurrentSessionsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Inline" : "OnTheWorker"; });

}  // namespace
