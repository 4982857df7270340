// The file-mode entry: the local connection, its worker thread and its context.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "LocalInfoBasePontrelConnection.h"
#include "PontrelException.h"
#include "RoadFixture.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

class LocalConnectionTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        ASSERT_EQ(processObject->createObject(CLSID_LocalInfoBasePontrelConnection, nullptr,
                                              zorv::ILocalInfoBasePontrelConnection::iid, local.putVoid()),
                  core::kOk);
        connectString = "File=\"" + directory.string() + "\";";
    }
    void TearDown() override {
        // The connection is released while the fixture's server and directory still exist, so the
        // base teardown has to come second.
        local.reset();
        RoadFixture::TearDown();
    }

    // Headers go out exactly as given, so an empty list means a request with no connect string at
    // all.
    Answer request(const std::string& target, std::vector<std::pair<std::string, std::string>> headers) {
        auto http = host::createHttpRequest({"GET", target, std::move(headers), nullptr, "127.0.0.1"});
        ComPtr<host::IAnswerObject> answer;
        local->handleRequest(answer, http.get(), factory.get());
        return viewOf(answer.get());
    }
    Answer request(const std::string& target) { return request(target, {{"Ovra-ConnectString", connectString}}); }

    ComPtr<zorv::ILocalInfoBasePontrelConnection> local;
    std::string connectString;
};

}  // namespace

TEST_F(LocalConnectionTest, RequestsWithoutAFileConnectStringAre406AndMakeNoContext) {
    // The three refusals cover a missing header, an empty File value and a connect string without
    // File. The zero call count shows that none reached the server.
    EXPECT_EQ(request("/qorib/test/x", {}).status, 406u);
    EXPECT_EQ(request("/qorib/test/x", {{"Ovra-ConnectString", "File=\"\";"}}).status, 406u);
    EXPECT_EQ(request("/qorib/test/x", {{"Ovra-ConnectString", "Srvr=\"host\";"}}).status, 406u);
    EXPECT_EQ(server.calls, 0);
    EXPECT_FALSE(std::filesystem::exists(directory / "infobase.db") &&
                 std::filesystem::file_size(directory / "infobase.db") == 0);
}

TEST_F(LocalConnectionTest, FirstConnectStringMakesTheContextLaterOnesReuseIt) {
    Answer first = request("/qorib/test/x");
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, "ran 1");
    // This path is ignored because a context already exists. The run counter moving from 1 to 2
    // shows that the same server answered both requests.
    Answer other = request("/qorib/test/x", {{"Ovra-ConnectString", "File=\"/nonexistent/elsewhere\";"}});
    EXPECT_EQ(other.status, 200u) << "the context of the first request serves the later ones";
    EXPECT_EQ(other.body, "ran 2");
}

TEST_F(LocalConnectionTest, JobsOfSeveralThreadsRunOneAfterTheOtherOnTheWorker) {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    int running = 0, overlaps = 0;
    server.behaviour = [&](zorv::IRequestContext* context) {
        {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            // A count above 1 means a second job entered before the first one left.
            if (++running > 1) ++overlaps;
        }
        // The sleep is outside the lock on purpose. Holding the mutex here would serialise the
        // jobs by itself, and overlaps could never be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard lock(mutex);
            --running;
        }
        context->getResponse()->setStatus(200);
        core::write_all(context->getResponse()->getBodyStream().get(), context->getRequest()->getPath().toUtf8());
    };
    std::vector<std::thread> callers;
    // Sized before the threads start, so each caller writes its own element without a lock and
    // nothing reallocates.
    std::vector<Answer> answers(4);
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] { answers[i] = request("/qorib/test/" + std::to_string(i)); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(overlaps, 0);
    // Fatal on purpose, because the loop below calls front(), which needs a non-empty vector.
    ASSERT_EQ(threads.size(), 4u);
    for (auto& id : threads) EXPECT_EQ(id, threads.front()) << "every job runs on the one worker thread";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(answers[i].body, "/qorib/test/" + std::to_string(i)) << "each caller gets its own answer";
}

TEST_F(LocalConnectionTest, InlineJobsRunConcurrentlyOnTheCallersThreads) {
    // Set before the first request, so that all 30 jobs run inline.
    local->setRunInline(1);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    server.behaviour = [&](zorv::IRequestContext* context) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        context->getResponse()->setStatus(200);
    };
    std::vector<std::thread> callers;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&] {
            for (int n = 0; n < 5; ++n)
                if (request("/qorib/test/x").status == 200) ++ok;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(ok.load(), 30);
    // Six distinct ids are certain only because every caller stays joinable until all have been
    // started. The id of a thread already joined could be reused and shrink the set.
    EXPECT_EQ(threads.size(), 6u);
}

TEST_F(LocalConnectionTest, FailuresInsideTheJobStillAnswer) {
    // A PontrelException keeps its own status, while the other two exceptions become 500.
    server.behaviour = [](zorv::IRequestContext*) { throw PontrelException(404); };
    EXPECT_EQ(request("/qorib/test/x").status, 404u);
    server.behaviour = [](zorv::IRequestContext*) { throw std::bad_alloc(); };
    EXPECT_EQ(request("/qorib/test/x").status, 500u);
    server.behaviour = [](zorv::IRequestContext*) { throw std::runtime_error("not a platform exception"); };
    EXPECT_EQ(request("/qorib/test/x").status, 500u);
    server.behaviour = nullptr;
    EXPECT_EQ(request("/qorib/test/x").status, 200u) << "the worker goes on serving";
}

TEST_F(LocalConnectionTest, AfterStopRequestsAre503) {
    EXPECT_EQ(request("/qorib/test/x").status, 200u);
    // stop() is called on the implementation class, and the cast is valid because SetUp created
    // the object by that class id.
    static_cast<LocalInfoBasePontrelConnection*>(local.get())->stop();
    EXPECT_EQ(request("/qorib/test/x").status, 503u);
}

TEST(LocalWorker, StoppingBeforeTheThreadRanLeavesNoJobWaiting) {
    // Whether the new thread has begun when stop() is called depends on scheduling, so the race is
    // tried 20 times.
    for (int i = 0; i < 20; ++i) {
        ConnectionWorkerThread worker;
        worker.stop();
        EXPECT_EQ(worker.state(), ConnectionWorkerThread::kStopped);
    }
}
