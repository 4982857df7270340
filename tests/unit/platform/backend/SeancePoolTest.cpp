// The seance pool of the file infobase: reuse under equal keys only, its
// size and timeout, the service's own seances, idle seances closed after
// their lifetime, closing by key, and concurrent requests.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "BackendFixture.h"
#include "host/SeancePool.h"

namespace {

using backend_test::InfoBaseTest;
using core::ComPtr;
using core::Guid;
using core::WString;
using host::ISeancePool;
using host::SeancePoolKey;
using host::SeanceReuseSettings;
using namespace std::chrono_literals;

// Only the user and the digest vary here; the settings text and the last two fields stay equal. A
// test may hand acquire another size or timeout and still ask under the same key, because those
// limits go in the separate settings argument.
SeancePoolKey keyOf(const char16_t* user, const char16_t* digest = u"d1") {
    return SeancePoolKey{u"mode=2;lifetime=20;poolSize=5;poolTimeout=10", user, digest, {}, {}};
}

// Plays the part of both the pool's caller and the infobase: acquire asks the pool, openSeance
// makes the seance exist in the infobase, and the test itself puts it back. The pool hands out
// ids; a test that leaves out openSeance works with a reserved id alone.
class SeancePoolTest : public InfoBaseTest {
protected:
    // The id is null when the pool timed out, since it then reserved nothing.
    struct Acquired {
        std::uint32_t answer;
        Guid id;
    };
    // The default settings are mode 2, lifetime 20, size 5 and timeout 0, in the order of the
    // key's text. With timeout 0 a full pool answers at once, so a single-threaded test cannot
    // hang. Flag 1 together with mode 3 stands for a service that chooses its seances itself.
    Acquired acquire(const SeancePoolKey& key, SeanceReuseSettings settings = {2, 20, 5, 0}, std::uint8_t flag = 0) {
        WString text;
        Guid id;
        const std::uint32_t answer = pool->acquire(key, core::kNullGuid, text, flag, settings, id);
        return {answer, id};
    }
    // Opens a seance of the infobase under the requested id and lets it go.
    Guid openSeance(const Guid& requested = {}) {
        // The connection has the new seance attached after this call, which is how its id is read
        // below. It must be detached again before returning, or the connection would still hold it
        // when the pool is asked to reuse or close it.
        ComPtr<core::IUnknown> result;
        connection->openSeance(result, host::SeanceRequest{0, u"HTTPServiceConnection", {}, 0, 0}, {u"en", u"en"}, {}, nullptr,
                               40, 0, requested);
        const Guid id = connection->currentSeanceId();
        connection->attachSeance(core::kNullGuid, true, 0);
        return id;
    }
    // Probes by attaching: only SeanceContextException counts as closed, and another exception
    // fails the test. After a successful probe the seance is detached again, so that the probe
    // does not keep it in use.
    bool isOpen(const Guid& id) {
        try {
            connection->attachSeance(id, true, 0);
        } catch (const backend::SeanceContextException&) {
            return false;
        }
        connection->attachSeance(core::kNullGuid, true, 0);
        return true;
    }
    // Counts the seances of the whole infobase, so tests compare two readings instead of expecting
    // a fixed number.
    std::uint64_t openSeances() { return connection->infoBase()->openSeanceCount(); }

    // The pool's clock moves only when a test adds to it, so lifetimes pass without sleeping. It
    // is declared before the pool, which reads it through the captured this, and is therefore
    // destroyed after it.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    ComPtr<ISeancePool> pool = backend::createSeancePool([this] { return now; });
    // A second interface of the same pool object, used to count its seances and to run the idle
    // sweep on demand.
    ComPtr<backend::ISeancePoolReports> reports = core::query<backend::ISeancePoolReports>(pool.get());
};

TEST_F(SeancePoolTest, AFreeSeanceServesTheSameKeyOnly) {
    ASSERT_NE(reports, nullptr);
    const Acquired first = acquire(keyOf(u"alice"));
    ASSERT_EQ(first.answer, ISeancePool::kAcquireOpenSeance);
    ASSERT_FALSE(first.id.isNull());
    // The infobase opens the new seance under the id the pool reserved.
    EXPECT_EQ(openSeance(first.id), first.id);
    // The last argument 1 marks the seance free for the next request; 0 would record it as still
    // in use.
    pool->put(keyOf(u"alice"), first.id, 1);
    EXPECT_EQ(reports->freeCount(), 1u);

    const Acquired again = acquire(keyOf(u"alice"));
    EXPECT_EQ(again.answer, ISeancePool::kAcquireUseSeance);
    EXPECT_EQ(again.id, first.id);
    // Alice's seance must be free while the other keys ask. If it were still held, a new id for
    // them would prove nothing about the keys.
    pool->put(keyOf(u"alice"), first.id, 1);

    // Each case differs from alice's key in one part only, so a failure names the part that the
    // comparison missed.
    struct Case {
        const char* name;
        SeancePoolKey key;
    } others[] = {
        {"another user", keyOf(u"bob")},
        {"other credentials", keyOf(u"alice", u"d2")},
        {"another zone", {keyOf(u"alice").settingsKey, u"alice", u"d1", u"7", {}}},
        {"other settings", {u"mode=2;lifetime=30;poolSize=5;poolTimeout=10", u"alice", u"d1", {}, {}}},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        const Acquired other = acquire(c.key);
        EXPECT_EQ(other.answer, ISeancePool::kAcquireOpenSeance);
        EXPECT_NE(other.id, first.id);
        // Gives back the slot that acquire reserved. Without it the count after the loop would be
        // 5 instead of 1.
        pool->remove(c.key, other.id);
    }
    EXPECT_EQ(reports->pooledCount(), 1u);
}

TEST_F(SeancePoolTest, AFullPoolAnswersTimedOutUntilASlotIsFree) {
    const SeanceReuseSettings one{2, 20, 1, 0};
    const Acquired held = acquire(keyOf(u"alice"), one);
    ASSERT_EQ(held.answer, ISeancePool::kAcquireOpenSeance);
    // The first slot counts as taken although its seance was never opened: reserving the id is
    // enough to fill a pool of size 1.
    const Acquired refused = acquire(keyOf(u"alice"), one);
    EXPECT_EQ(refused.answer, ISeancePool::kAcquireTimedOut);
    EXPECT_TRUE(refused.id.isNull());
    // A seance that could not be opened gives its slot back.
    pool->remove(keyOf(u"alice"), held.id);
    EXPECT_EQ(acquire(keyOf(u"alice"), one).answer, ISeancePool::kAcquireOpenSeance);
}

TEST_F(SeancePoolTest, AWaitingRequestGetsTheSeancePutBack) {
    const SeanceReuseSettings waitLong{2, 20, 1, 600};
    const Acquired held = acquire(keyOf(u"alice"), waitLong);
    ASSERT_EQ(held.answer, ISeancePool::kAcquireOpenSeance);
    // The put below may come before or after this thread starts to wait. Either way the only slot
    // holds the returned seance, so the answer and the id are the same.
    auto waiting = std::async(std::launch::async, [&] { return acquire(keyOf(u"alice"), waitLong); });
    pool->put(keyOf(u"alice"), held.id, 1);
    const Acquired served = waiting.get();
    EXPECT_EQ(served.answer, ISeancePool::kAcquireUseSeance);
    EXPECT_EQ(served.id, held.id);
}

TEST_F(SeancePoolTest, AServiceThatChoosesOpensItsOwnAndPoolsIt) {
    // In mode 3 with flag 1 and no free seance, the pool neither reserves an id nor takes a slot.
    // The service's seance enters the pool only through put.
    const Acquired left = acquire(keyOf(u"alice"), {3, 20, 5, 0}, 1);
    EXPECT_EQ(left.answer, ISeancePool::kAcquireLeftToCaller);
    EXPECT_EQ(reports->pooledCount(), 0u);
    const Guid own = openSeance();
    pool->put(keyOf(u"alice"), own, 0);  // still in use by its request
    EXPECT_EQ(reports->freeCount(), 0u);
    pool->put(keyOf(u"alice"), own, 1);
    const Acquired reused = acquire(keyOf(u"alice"), {3, 20, 5, 0}, 1);
    EXPECT_EQ(reused.answer, ISeancePool::kAcquireUseSeance);
    EXPECT_EQ(reused.id, own);
}

TEST_F(SeancePoolTest, AFreeSeanceIdleLongerThanItsLifetimeIsClosed) {
    const Acquired a = acquire(keyOf(u"alice"), {2, 20, 5, 0});
    const Guid id = openSeance(a.id);
    pool->put(keyOf(u"alice"), id, 1);
    const std::uint64_t open = openSeances();

    // Exactly 20 seconds idle is still within the lifetime of 20; the seance goes at 21. Idle time
    // runs from the put, as the clock has not moved before this line.
    now += 20s;
    reports->closeIdleSeances();
    EXPECT_TRUE(isOpen(id));
    EXPECT_EQ(reports->freeCount(), 1u);

    now += 1s;
    reports->closeIdleSeances();
    EXPECT_FALSE(isOpen(id));
    EXPECT_EQ(openSeances(), open - 1);
    EXPECT_EQ(reports->pooledCount(), 0u);
    // The closed seance must not be handed out again, so the same key is told to open a new one.
    EXPECT_EQ(acquire(keyOf(u"alice")).answer, ISeancePool::kAcquireOpenSeance);
}

TEST_F(SeancePoolTest, CloseEndsASeanceOfItsKeyOnly) {
    const Acquired a = acquire(keyOf(u"alice"));
    const Guid id = openSeance(a.id);
    pool->put(keyOf(u"alice"), id, 1);
    // The id is right but the key is not, so neither the pool nor the infobase may lose the
    // seance.
    pool->close(keyOf(u"bob"), id);
    EXPECT_TRUE(isOpen(id));
    EXPECT_EQ(reports->pooledCount(), 1u);
    pool->close(keyOf(u"alice"), id);
    EXPECT_FALSE(isOpen(id));
    EXPECT_EQ(reports->pooledCount(), 0u);
}

TEST_F(SeancePoolTest, ASeanceBeyondTheSizeEndsWhenPutBack) {
    const SeanceReuseSettings one{3, 20, 1, 0};
    const Acquired pooled = acquire(keyOf(u"alice"), one);
    ASSERT_EQ(pooled.answer, ISeancePool::kAcquireOpenSeance);
    const Guid first = openSeance(pooled.id);
    // The pool is full: a service that chooses opens a seance of its own.
    ASSERT_EQ(acquire(keyOf(u"alice"), one, 1).answer, ISeancePool::kAcquireLeftToCaller);
    const Guid own = openSeance();
    // The only slot belongs to the reserved seance, so this one finds no place. Putting it back as
    // free ends it, while the pooled seance put back afterwards stays open.
    pool->put(keyOf(u"alice"), own, 0);
    pool->put(keyOf(u"alice"), own, 1);
    EXPECT_FALSE(isOpen(own));
    pool->put(keyOf(u"alice"), first, 1);
    EXPECT_TRUE(isOpen(first));
    EXPECT_EQ(reports->freeCount(), 1u);
}

// Eight threads make 50 requests each, 400 in all, for 3 slots, with a timeout long enough to wait
// for a turn. The seances are never opened in the infobase; the ids alone show whether two threads
// hold the same one.
TEST_F(SeancePoolTest, ConcurrentRequestsNeverShareASeanceNorExceedTheSize) {
    const SeanceReuseSettings three{2, 20, 3, 600};
    std::mutex mutex;
    std::set<Guid> inUse;
    // Atomic because the branch for a wrong answer counts without holding the mutex.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const Acquired a = acquire(keyOf(u"alice"), three);
                if (a.answer != ISeancePool::kAcquireUseSeance && a.answer != ISeancePool::kAcquireOpenSeance) {
                    ++failures;
                    continue;
                }
                {
                    std::lock_guard lock(mutex);
                    // The insert fails when another thread still holds the same id; a set larger
                    // than 3 means that the pool went beyond its size.
                    if (!inUse.insert(a.id).second || inUse.size() > 3) ++failures;
                }
                std::this_thread::yield();
                {
                    // The id must leave the set before the put. Once it is put back, another
                    // thread may get it at once and would find it still listed, which would look
                    // like sharing.
                    std::lock_guard lock(mutex);
                    inUse.erase(a.id);
                }
                pool->put(keyOf(u"alice"), a.id, 1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(reports->pooledCount(), 3u);
    // After the join no request holds a seance, so whatever is pooled must be free.
    EXPECT_EQ(reports->freeCount(), reports->pooledCount());
}

}  // namespace
