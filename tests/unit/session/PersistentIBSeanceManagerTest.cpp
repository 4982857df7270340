// The persistent session manager behind a small published service over the
// request road and the file infobase: a seance per request, seances kept for
// the client, pooled seances shared by equal credentials only, seances the
// service chooses, the answers to the client, and no seance left open on any
// error path.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "FileInfoBase.h"
#include "FileInfoBaseUsers.h"
#include "RoadFixture.h"
#include "core/Base64.h"
#include "errors/PontrelException.h"
#include "host/SeancePool.h"
#include "session/PersistentIBSeanceManager.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

std::pair<std::string, std::string> basic(const std::string& user, const std::string& password) {
    return {"Authorization", "Basic " + core::encode_base64(user + ":" + password)};
}

std::pair<std::string, std::string> reuse(const std::string& text) { return {"Ovra-servicesReuseSeances", text}; }

// Answers are compared with the module's own string for the key, so the tests do not repeat the
// wording.
std::string messageOf(std::string_view key) { return loadModuleString(key).toUtf8(); }

// A published service: it holds the manager, runs its "engine" (an answer
// naming the seance's user) between start and finish, and finishes without
// throwing on its error paths.
class ServiceOwner : public TestObject<zorv::IPontrelServer>, public PersistentIBSeanceManager {
public:
    // Gives the front answer and drops it only while another one follows. With {false, ...} and
    // {true, {2, 600, 5, 0}} the first question is declined, and the second and later ones are
    // answered with the pool settings. Without answers the settings stay as they came in.
    bool getSeanceReuseSettings(zorv::IRequestContext*, SeanceReuseSettings& settings) override {
        ++ownerQuestions;
        if (ownerAnswers.empty()) return false;
        // The binding holds a copy of the front element, so it stays valid after pop_front.
        const auto [take, record] = ownerAnswers.front();
        if (ownerAnswers.size() > 1) ownerAnswers.pop_front();
        settings = record;
        return take;
    }

    // Runs one request: start, engine, finish. What it records in seance and user is how the tests
    // see which seance was used and whether the engine ran at all.
    void handleRequest(zorv::IRequestContext* context) override {
        if (behaviour) return behaviour(context);
        WString poolText;
        // The start stands outside the try block, so no finish follows when it throws. It has to
        // close by itself what it opened, which the tests check by counting the open seances.
        startRequestSeance(context, u"HTTPServiceConnection", poolText);
        host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
        // Taken before the finish, because the tests ask afterwards whether this very seance is
        // still open.
        seance = infoBase->currentSeanceId();
        try {
            host::IHttpResponse* response = context->getResponse();
            // A 203 set during the start means the authentication is not complete. The engine is
            // skipped and user stays empty, but the finish below still runs to end the seance.
            if (response->getStatus() != 203) {
                host::ContextInfoRecord info;
                user = infoBase->getContextInfo(info) ? info.text1.toUtf8() : std::string();
                if (engineFails) throw PontrelException(PontrelException::kInternalError, context->getRequest());
                response->setStatus(200);
                response->setContentType(u"text/plain", u"utf-8");
                core::write_all(response->getBodyStream().get(), "user " + user);
            }
            // As the finish is inside the try block, an exception from it leads to the no-throw
            // finish as well, which then has to cope with a finish that got only part of the way.
            finishRequestSeance(context);
        } catch (...) {
            // This call must not throw: a second exception would take the place of the one that is
            // passed on below and change the answer to the client.
            finishRequestSeanceNoThrow(context);
            throw;
        }
    }

    // The owner's answers in turn, the last one repeated.
    std::deque<std::pair<bool, SeanceReuseSettings>> ownerAnswers;
    int ownerQuestions = 0;
    bool engineFails = false;
    // When set, it replaces the whole start, engine and finish sequence, so a test can call single
    // operations of the manager.
    std::function<void(zorv::IRequestContext*)> behaviour;
    Guid seance;
    std::string user;
};

// The connection context of a platform where the authentication asks the
// operating system: the marker is there from the second question on.
class ExchangingConnectionContext : public CountedObject<host::IConnectionContext> {
public:
    core::ComPtr<host::IConnection> getCurrentConnection() override { return nullptr; }
    core::ComPtr<core::IUnknown> findObject(const WString& name) override {
        // The name is compared first, so questions for other objects are not counted. The first
        // question for the marker finds nothing; from the second on, any object will do, and the
        // context hands out itself.
        if (name != u"SSPI_Require" || ++questions < 2) return nullptr;
        return core::ComPtr<core::IUnknown>(static_cast<core::IUnknown*>(this));
    }
    // Static because the process creates the context objects and a test has no hold on them. It
    // keeps its value between requests, so it has to be reset before each one.
    static inline int questions = 0;
};

class PersistentSeanceManagerTest : public RoadFixture {
protected:
    // The base fixture comes first, since the infobase is then reopened with two users. The hashes
    // are inserted without quotes, so passwordHash has to return a complete JSON value.
    void SetUp() override {
        RoadFixture::SetUp();
        std::ostringstream description;
        description << R"({"name": "Services", "versionCode": 217, "users": [
                 {"name": "alice", "password": )" << passwordHash("s3cret") << R"(},
                 {"name": "bob", "password": )" << passwordHash("b0bpass") << R"(}]})";
        reopenWithConfiguration(description.str());
        // The registry gets the address of a fixture member, so TearDown has to unbind it before
        // the fixture is destroyed.
        registry->bind(u"/hs/svc", &owner);
    }
    void TearDown() override {
        ComPtr<zorv::IPontrelServer> unbound;
        registry->unbind(unbound, u"/hs/svc");
        RoadFixture::TearDown();
    }

    // Both records are cleared first, so a null seance or an empty user after the call means that
    // this request did not get that far, not that an earlier one left its value.
    Answer call(Headers headers, const Guid& session = core::kNullGuid) {
        owner.seance = core::kNullGuid;
        owner.user.clear();
        return send("GET", "/hs/svc/x", session, std::move(headers));
    }
    std::uint64_t openSeances() { return infoBase->openSeanceCount(); }
    // Probes by attaching the seance to the fixture's own connection; only the seance exception
    // counts as "not open", anything else fails the test. After a success the null id detaches it
    // again, so that the probe does not go on using the seance.
    bool isOpen(const Guid& id) {
        try {
            connection->attachSeance(id, true, 0);
        } catch (const backend::SeanceContextException&) {
            return false;
        }
        connection->attachSeance(core::kNullGuid, true, 0);
        return true;
    }
    host::ISeancePool& pool() { return *processObject->queryService<host::ISeancePool>(); }
    backend::ISeancePoolReports& poolReports() {
        return *core::query<backend::ISeancePoolReports>(processObject->queryService<host::ISeancePool>()).get();
    }
    static std::string cookieOf(const Guid& id) { return "ibsession=" + core::to_string(id).toUtf8(); }

    ServiceOwner owner;
};

}  // namespace

TEST_F(PersistentSeanceManagerTest, WithoutReuseEachRequestHasANewSeanceClosedAfterIt) {
    // The counts are compared with a starting value, because the fixture may have seances of its
    // own open.
    const std::uint64_t before = openSeances();
    Answer a = call({reuse("mode=0"), basic("alice", "s3cret")});
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "user alice");
    const Guid first = owner.seance;
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(isOpen(first));
    EXPECT_EQ(call({reuse("mode=0"), basic("alice", "s3cret")}).status, 200u);
    EXPECT_NE(owner.seance, first);
    EXPECT_EQ(openSeances(), before);
}

// Every failure of a request leaves the seances as they were before it.
TEST_F(PersistentSeanceManagerTest, ClientErrorsAndFailuresLeaveNoSeanceOpen) {
    // A seance that stays open through the whole table, for the request that names one. It is
    // created before the first count, so it is part of each "before", and no refused request may
    // close it.
    const Guid named = connection->createSeance(u"HTTPServiceConnection");
    const auto alice = basic("alice", "s3cret");
    struct Case {
        const char* name;
        Headers headers;
        bool namesSeance;
        std::uint32_t status;  // 0: any failure
        const char* key;
    } cases[] = {
        {"no reuse with IBSession", {reuse("mode=0"), {"IBSession", "start"}, alice}, false, 400,
         "IDS_ERR_SEANCEREUSENOTAVAILABLE"},
        {"no reuse naming a seance", {reuse("mode=0"), alice}, true, 400, "IDS_ERR_SEANCEREUSENOTAVAILABLE"},
        {"kept seance without start", {reuse("mode=1"), alice}, false, 400, "IDS_ERR_NOSEANCEID"},
        {"kept seance with finish only", {reuse("mode=1"), {"IBSession", "finish"}, alice}, false, 400,
         "IDS_ERR_NOSEANCEID"},
        {"wrong password, no reuse", {reuse("mode=0"), basic("alice", "wrong")}, false, 0, nullptr},
        {"wrong password, kept", {reuse("mode=1"), {"IBSession", "start"}, basic("alice", "wrong")}, false, 0,
         nullptr},
        {"wrong password, pooled", {reuse("mode=2"), basic("alice", "wrong")}, false, 0, nullptr},
        {"unknown user, chosen", {reuse("mode=3"), basic("nobody", "s3cret")}, false, 0, nullptr},
        {"malformed reuse header", {reuse("mode=9"), alice}, false, 0, nullptr},
        {"no reuse header", {alice}, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each row, so that a seance left open is reported under the row that
        // caused it.
        const std::uint64_t before = openSeances();
        const std::size_t pooled = poolReports().pooledCount();
        const Answer a = call(c.headers, c.namesSeance ? named : core::kNullGuid);
        if (c.status) {
            EXPECT_EQ(a.status, c.status);
            EXPECT_NE(a.body.find(messageOf(c.key)), std::string::npos) << a.body;
        } else {
            EXPECT_GE(a.status, 400u);
        }
        EXPECT_TRUE(owner.user.empty()) << "the engine did not run";
        EXPECT_EQ(openSeances(), before);
        EXPECT_EQ(poolReports().pooledCount(), pooled);
        EXPECT_TRUE(isOpen(named));
    }
}

// The values of IBSession are read without regard to case: "START" and "Finish" work here, "start"
// elsewhere. Only the first of the three requests opens a seance, so the count goes from before to
// before + 1 and back.
TEST_F(PersistentSeanceManagerTest, AKeptSeanceLivesFromStartToFinish) {
    const std::uint64_t before = openSeances();
    Answer started = call({reuse("mode=1;lifetime=600"), {"IBSession", "START"}, basic("alice", "s3cret")});
    EXPECT_EQ(started.status, 200u);
    const Guid kept = owner.seance;
    ASSERT_FALSE(kept.isNull());
    EXPECT_NE(started.header("Set-Cookie").find(cookieOf(kept)), std::string::npos) << started.header("Set-Cookie");
    EXPECT_TRUE(isOpen(kept));

    // The host attaches a request that names the seance (its cookie): nothing is opened.
    Answer later = call({reuse("mode=1;lifetime=600"), basic("alice", "s3cret")}, kept);
    EXPECT_EQ(later.status, 200u);
    EXPECT_EQ(owner.seance, kept);
    // The cookie is sent only by the request that started the seance.
    EXPECT_EQ(later.header("Set-Cookie"), "");
    EXPECT_EQ(openSeances(), before + 1);

    // This request carries no credentials: the seance it names is enough to reach the service and
    // to be finished.
    EXPECT_EQ(call({reuse("mode=1;lifetime=600"), {"IBSession", "Finish"}}, kept).status, 200u);
    // The request that finishes the seance still runs in it; it is closed only afterwards.
    EXPECT_EQ(owner.seance, kept);
    EXPECT_FALSE(isOpen(kept));
    EXPECT_EQ(openSeances(), before);
}

// The counts follow the keys: alice's first request opens one seance, her second one reuses it,
// and bob's makes it two. Alice with bob's password adds none, although that password is valid for
// another user.
TEST_F(PersistentSeanceManagerTest, APooledSeanceServesTheSameUserWithTheSameCredentialsOnly) {
    const std::string pooled = "mode=2;lifetime=600;poolSize=5;poolTimeout=0";
    const std::uint64_t before = openSeances();
    EXPECT_EQ(call({reuse(pooled), basic("alice", "s3cret")}).status, 200u);
    const Guid aliceSeance = owner.seance;
    ASSERT_FALSE(aliceSeance.isNull());
    EXPECT_EQ(poolReports().freeCount(), 1u);
    EXPECT_EQ(openSeances(), before + 1) << "the pooled seance stays open";

    EXPECT_EQ(call({reuse(pooled), basic("alice", "s3cret")}).body, "user alice");
    EXPECT_EQ(owner.seance, aliceSeance);

    EXPECT_EQ(call({reuse(pooled), basic("bob", "b0bpass")}).body, "user bob");
    EXPECT_NE(owner.seance, aliceSeance);
    EXPECT_EQ(poolReports().freeCount(), 2u);

    // Another password is another key: it must authenticate, and fails.
    const Answer wrong = call({reuse(pooled), basic("alice", "b0bpass")});
    EXPECT_GE(wrong.status, 400u);
    EXPECT_TRUE(owner.user.empty());
    EXPECT_EQ(poolReports().freeCount(), 2u);
    EXPECT_EQ(openSeances(), before + 2);

    // So is a request whose reuse settings differ.
    EXPECT_EQ(call({reuse("mode=2;lifetime=60;poolTimeout=0"), basic("alice", "s3cret")}).status, 200u);
    EXPECT_NE(owner.seance, aliceSeance);
}

// The test takes the pool's only seance itself, under the same key the manager builds, and so
// plays a second request that is still running. With poolTimeout=0 the next request is refused
// without a wait.
TEST_F(PersistentSeanceManagerTest, ABusyPoolAnswers406AfterItsTimeoutAndOpensNothing) {
    const std::string single = "mode=2;poolSize=1;poolTimeout=0";
    ASSERT_EQ(call({reuse(single), basic("alice", "s3cret")}).status, 200u);
    // Another request of the same key holds the pool's only seance.
    auto request = host::createHttpRequest({"GET", "/hs/svc/x", {reuse(single), basic("alice", "s3cret")}, nullptr, {}});
    // Parsing the same text as the header gives the same settings key; with another one the pool
    // would look in a different place and find nothing.
    auto settings = processObject->createObject<host::ISeanceReuseSettings>(host::ISeanceReuseSettings::clsid);
    settings->parse(WString::fromUtf8(single));
    WString settingsKey, text;
    settings->getKey(settingsKey);
    const SeancePoolKey key = makeSeancePoolKey(request.get(), settingsKey, {});
    SeanceReuseSettings record = settings->getSettings();
    Guid held;
    // This result also proves that the key built here equals the manager's, since the seance
    // handed over is the one the first request left in the pool.
    ASSERT_EQ(pool().acquire(key, core::kNullGuid, text, 0, record, held), host::ISeancePool::kAcquireUseSeance);

    // The held seance is still open and is counted here, so the refused request must leave the
    // number unchanged.
    const std::uint64_t before = openSeances();
    const Answer busy = call({reuse(single), basic("alice", "s3cret")});
    EXPECT_EQ(busy.status, 406u);
    EXPECT_NE(busy.body.find(messageOf("IDS_ERR_SEANCEREQUESTTIMOUT")), std::string::npos) << busy.body;
    EXPECT_TRUE(owner.user.empty());
    EXPECT_EQ(openSeances(), before);

    // Once it is put back, the next request gets this same seance, not a new one.
    pool().put(key, held, 1);
    EXPECT_EQ(call({reuse(single), basic("alice", "s3cret")}).status, 200u);
    EXPECT_EQ(owner.seance, held);
}

TEST_F(PersistentSeanceManagerTest, TheKeyCarriesEveryCredentialButNeverThePassword) {
    // The settings key is fixed and the server user empty, so two keys from here can differ only
    // through their headers.
    const auto keyOf = [](Headers headers) {
        auto request = host::createHttpRequest({"GET", "/hs/svc/x", std::move(headers), nullptr, {}});
        return makeSeancePoolKey(request.get(), u"settings", {});
    };
    const Guid analytics = core::create_UUID();
    struct Case {
        const char* name;
        Headers headers;
        WString user;
    } cases[] = {
        {"basic", {basic("alice", "s3cret")}, u"alice"},
        {"other password", {basic("alice", "s3cret2")}, u"alice"},
        {"connect string", {{"Ovra-ConnectString", "File=\"x\";Usr=\"alice\";Pwd=\"s3cret\";"}}, u"alice"},
        {"server user", {basic("alice", "s3cret"), {"Ovra-serverUserName", "DOMAIN\\alice"}}, u"DOMAIN\\alice"},
        {"analytics session", {{"ans-session", core::to_string(analytics).toUtf8()}}, core::to_string(analytics)},
        {"zone", {basic("alice", "s3cret"), {"Ovra-ZoneInfo", "7"}}, u"alice"},
    };
    // The keys are stored in the order of the rows and compared by index below: 0 is basic, 1 the
    // other password, 2 the connect string, 3 the server user and 5 the zone. A row put in between
    // shifts them.
    std::vector<SeancePoolKey> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = host::createHttpRequest({"GET", "/hs/svc/x", c.headers, nullptr, {}});
        core::NString server;
        // The key function takes the server user as an argument, so the test reads the header and
        // passes the value on. When present, it replaces the login's user in the key, as the
        // fourth row expects.
        const WString serverUser = request->getHeaderNarrow("Ovra-serverUserName", server) ? server.toWString() : WString();
        const SeancePoolKey key = makeSeancePoolKey(request.get(), u"settings", serverUser);
        EXPECT_EQ(key.user, c.user);
        // The length is 64 for each row, whatever the length of the password, and also for the
        // analytics session, which brings none.
        EXPECT_EQ(key.password.size(), 64u);
        // The search also covers the second row, since "s3cret2" contains "s3cret".
        for (const WString* field : {&key.settingsKey, &key.user, &key.password, &key.zone, &key.safeSession})
            EXPECT_EQ(field->find(u"s3cret"), WString::npos);
        keys.push_back(key);
    }
    EXPECT_NE(keys[0].password, keys[1].password) << "another password, another key";
    EXPECT_EQ(keys[0].password, keys[2].password) << "the same credentials wherever they come from";
    EXPECT_EQ(keys[0].password, keys[3].password);
    // The password part is equal for these two, as checked above, so the user part has to keep
    // them apart.
    EXPECT_NE(keys[0], keys[3]) << "the server user differs";
    EXPECT_NE(keys[0], keys[5]) << "the zone differs";
    EXPECT_EQ(keys[0], keyOf({basic("alice", "s3cret")}));
    // A user name and password that run together otherwise stay apart.
    EXPECT_NE(keyOf({basic("alice", "s3cret")}).password, keyOf({basic("alices", "3cret")}).password);
}

TEST_F(PersistentSeanceManagerTest, AServiceThatChoosesDecidesPerRequest) {
    const auto alice = basic("alice", "s3cret");
    // An owner that takes mode 0 behaves as without reuse.
    owner.ownerAnswers = {{true, {0, 20, 5, 10}}};
    const std::uint64_t before = openSeances();
    EXPECT_EQ(call({reuse("mode=3"), alice}).status, 200u);
    EXPECT_FALSE(owner.seance.isNull());
    EXPECT_FALSE(isOpen(owner.seance));
    // The owner's mode 0 refuses IBSession just as mode=0 in the header does.
    EXPECT_EQ(call({reuse("mode=3"), {"IBSession", "start"}, alice}).status, 400u);

    // An owner that leaves the choice open and then pools the seance: the
    // next request of the same credentials gets it.
    owner.ownerAnswers = {{false, {}}, {true, {2, 600, 5, 0}}};
    EXPECT_EQ(call({reuse("mode=3"), alice}).status, 200u);
    const Guid chosen = owner.seance;
    EXPECT_TRUE(isOpen(chosen));
    EXPECT_EQ(poolReports().freeCount(), 1u);
    // The first request used up the declining answer and only the pooling one is left. Without a
    // refill the second request would be told to use the pool at its first question.
    owner.ownerAnswers = {{false, {}}, {true, {2, 600, 5, 0}}};
    EXPECT_EQ(call({reuse("mode=3"), alice}).status, 200u);
    // The pooled seance is found although the service again declined to choose at first.
    EXPECT_EQ(owner.seance, chosen);
    EXPECT_EQ(openSeances(), before + 1);
}

// A service that asks for a kept seance after the seance was opened, in a
// request that did not start one: the new seance is closed before the 400 leaves.
TEST_F(PersistentSeanceManagerTest, AServiceChoosingAKeptSeanceWithoutStartClosesWhatItOpened) {
    owner.ownerAnswers = {{false, {}}, {true, {1, 600, 5, 10}}};
    const std::uint64_t before = openSeances();
    const Answer a = call({reuse("mode=3"), basic("alice", "s3cret")});
    EXPECT_EQ(a.status, 400u);
    EXPECT_NE(a.body.find(messageOf("IDS_ERR_NOSEANCEID")), std::string::npos) << a.body;
    EXPECT_EQ(openSeances(), before);
    EXPECT_EQ(poolReports().pooledCount(), 0u);

    // Refilled for the same reason as above. The answers are the same as before, so IBSession
    // "start" alone turns the 400 into a kept seance.
    owner.ownerAnswers = {{false, {}}, {true, {1, 600, 5, 10}}};
    const Answer started = call({reuse("mode=3"), {"IBSession", "start"}, basic("alice", "s3cret")});
    EXPECT_EQ(started.status, 200u);
    EXPECT_NE(started.header("Set-Cookie").find(cookieOf(owner.seance)), std::string::npos);
    EXPECT_EQ(openSeances(), before + 1);
}

// The engine fails after the seance was attached: the no-throw finish still
// ends the request's use of it.
TEST_F(PersistentSeanceManagerTest, AFailingEngineStillFinishesTheSeance) {
    // Stays set for both requests: the first shows that a seance without reuse is closed, the
    // second that a pooled one goes back to the pool and stays open.
    owner.engineFails = true;
    const std::uint64_t before = openSeances();
    EXPECT_EQ(call({reuse("mode=0"), basic("alice", "s3cret")}).status, 500u);
    EXPECT_EQ(openSeances(), before);
    EXPECT_EQ(call({reuse("mode=2;poolTimeout=0"), basic("alice", "s3cret")}).status, 500u);
    EXPECT_EQ(poolReports().freeCount(), 1u) << "the seance went back into the pool";
}

TEST_F(PersistentSeanceManagerTest, AnAuthenticationThatAsksTheOperatingSystemAnswers203AndEndsTheSeance) {
    // The record is static so that it lives on beyond the test body, as the process it is
    // registered with does.
    static core::RODE_ClassRecord exchanging = makeClassRecord(
        &host::IConnectionContext::clsid, &createAggregatable<ExchangingConnectionContext>, core::kClassKindCounted);
    processObject->registerClass(processObject.get(), exchanging);
    for (const char* mode : {"mode=0", "mode=1", "mode=2;poolTimeout=0", "mode=3"}) {
        SCOPED_TRACE(mode);
        // Without this the second mode would begin with the marker already there, because the
        // counter is shared by all contexts.
        ExchangingConnectionContext::questions = 0;
        const std::uint64_t before = openSeances();
        Headers headers = {reuse(mode), basic("alice", "s3cret")};
        // Mode 1 without a start would be refused with 400 and not show the 203.
        if (std::string_view(mode) == "mode=1") headers.emplace_back("IBSession", "start");
        const Answer a = call(headers);
        EXPECT_EQ(a.status, 203u);
        // Holds for mode=1 too: a seance whose login is not complete is not offered to the client,
        // and as the pool count below shows, it is not pooled either.
        EXPECT_EQ(a.header("Set-Cookie"), "");
        EXPECT_TRUE(owner.user.empty());
        EXPECT_EQ(openSeances(), before);
        EXPECT_EQ(poolReports().pooledCount(), 0u);
    }
}

// The lines of the manager's source that hold the text, in order.
std::vector<int> managerSourceLines(std::string_view text) {
    // The source is read while the test runs, so the source tree has to be present. If the file
    // cannot be opened, the list is empty and the size check in the test fails.
    std::ifstream source(std::string(ZORV_SOURCE_DIR) + "/src/session/PersistentIBSeanceManager.cpp");
    std::vector<int> lines;
    std::string line;
    // Lines are counted from 1, as in the line number that the exception carries.
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(text) != std::string::npos) lines.push_back(number);
    return lines;
}

// The test finds the expected lines by the exact text of the check, so they move along with edits
// of the manager. Rewording the check, adding another one or changing the order of the three
// operations means changing this test too.
TEST_F(PersistentSeanceManagerTest, WithoutTheReuseHeaderTheManagerReportsAnIllegalState) {
    // Each operation checks the settings once, at its own line: start, finish, close.
    const std::vector<int> checks = managerSourceLines("= requireSettings(read)");
    // Has to stop the test here, since the table below takes the elements 0 to 2.
    ASSERT_EQ(checks.size(), 3u);
    struct Case {
        const char* name;
        std::function<void(ServiceOwner&, zorv::IRequestContext*)> operation;
        int line;
    } cases[] = {
        {"start",
         [](ServiceOwner& o, zorv::IRequestContext* c) {
             WString text;
             o.startRequestSeance(c, u"HTTPServiceConnection", text);
         },
         checks[0]},
        {"close", [](ServiceOwner& o, zorv::IRequestContext* c) { o.closeSeance(c, core::create_UUID()); }, checks[2]},
        {"finish of an attached seance",
         [this](ServiceOwner& o, zorv::IRequestContext* c) {
             // The finish looks at the settings only when a seance is attached, so one is created
             // and attached first. The end of this test shows the other side: with nothing
             // attached it returns quietly.
             c->getInfoBaseContext()->attachSeance(connection->createSeance(u"x"), true, 0);
             o.finishRequestSeance(c);
         },
         checks[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays 0 if nothing is raised, and then matches none of the expected lines.
        int line = 0;
        // The exception is caught inside the handler, before the request road can turn it into an
        // answer. The lambda refers to locals of this pass, so it has to be replaced before the
        // next request, as each pass and the code after the loop do.
        owner.behaviour = [&](zorv::IRequestContext* context) {
            try {
                c.operation(owner, context);
            } catch (const core::IllegalStateException& e) {
                EXPECT_EQ(e.module(), "zorvbase");
                EXPECT_EQ(e.file(), "PersistentIBSeanceManager");
                line = e.line();
            }
        };
        call({basic("alice", "s3cret")});
        EXPECT_EQ(line, c.line);
    }
    // Nothing to finish: nothing is asked of the request.
    bool finished = false;
    owner.behaviour = [&](zorv::IRequestContext* context) {
        owner.finishRequestSeance(context);
        owner.finishRequestSeanceNoThrow(context);
        finished = true;
    };
    call({});
    EXPECT_TRUE(finished);
}
