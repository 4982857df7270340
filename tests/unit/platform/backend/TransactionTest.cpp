// Transactions of a file infobase connection: commit, rollback, nesting and
// the before-commit notification of the thread's infobase context.
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BackendFixture.h"
#include "HostProcess.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "zorv/Request.h"

namespace backend_test {
namespace {

using core::WString;

// The thread's infobase context events as the library keeps them: listeners
// told of each commit in the order they were added.
class FakeContextEvents final : public core::Counted<zorv::IInfoBaseContextEvents> {
public:
    void notifyContextEvent1(core::IUnknown*) override {}
    void notifyContextEvent2(core::IUnknown*) override {}
    // The context and the flag are passed on unchanged. An exception from a listener leaves the
    // loop, so listeners added after it are not told and the caller gets the exception.
    void notifyBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) override {
        for (const ComPtr<zorv::IInfoBaseContextListener>& l : listeners_) l->onBeforeCommitTransaction(context, committing);
    }
    void notifyContextEvent4(core::IUnknown*) noexcept override {}
    void notifyContextEvent5(core::IUnknown*) override {}
    void notifyContextEvent6(core::IUnknown*) noexcept override {}
    std::uint64_t addListener(zorv::IInfoBaseContextListener* listener) override {
        listeners_.emplace_back(listener);
        return listeners_.size();
    }
    void removeListener(zorv::IInfoBaseContextListener*) override {}

private:
    std::vector<ComPtr<zorv::IInfoBaseContextListener>> listeners_;
};

// Answers null from current() until setCurrent is called, which is how a test chooses whether
// there is anybody to notify. begin and end do nothing, so the context stays the one last set.
class FakeContextService final : public core::Counted<zorv::IInfoBaseContextService> {
public:
    zorv::IInfoBaseContextEvents* current() override { return current_.get(); }
    void begin() override {}
    void end() override {}
    void setCurrent(zorv::IInfoBaseContextEvents* events) { current_ = ComPtr<zorv::IInfoBaseContextEvents>(events); }

private:
    ComPtr<zorv::IInfoBaseContextEvents> current_;
};

// Records each notification and writes a value in the committing transaction.
class WritingListener final : public core::Counted<zorv::IInfoBaseContextListener> {
public:
    void onContextEvent1(core::IUnknown*) override {}
    void onContextEvent2(core::IUnknown*) override {}
    void onBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) override {
        contexts.push_back(context);
        this->committing = committing;
        // The write comes before the throw below, so a failing listener has already put something
        // into the transaction that the rollback must undo.
        context->getSettingsStorage()->putInTransaction("zorv_request_txn_sync_id",
                                                       core::create_number_value(core::Numeric(7)).get());
        if (fail) throw std::runtime_error("listener failed");
    }
    void onContextEvent4(core::IUnknown*) noexcept override {}
    void onContextEvent5(core::IUnknown*) override {}
    void onContextEvent6(core::IUnknown*) noexcept override {}

    std::vector<host::IInfoBaseContext*> contexts;
    bool committing = false;
    bool fail = false;
};

// Works with two connections attached to one seance: tests write through connection and look
// through reader, so a value the reader sees has left the writing transaction.
class TransactionTest : public InfoBaseTest {
protected:
    void SetUp() override {
        seance = connection->createSeance(u"ThinClient");
        connection->attachSeance(seance, true, 0);
        storage = connection->getSettingsStorage();
        reader = connect();
        reader->attachSeance(seance, true, 0);
    }

    // Outside runInTransaction such a put stands on its own: a rollback that comes later returns
    // to it.
    void put(const char* name, const char16_t* text) { storage->put(name, core::create_text_value(text).get()); }
    // The text under a name as another connection reads it; empty when absent.
    WString readElsewhere(const char* name) {
        // An absent name and a stored empty text give the same result here. Tests that must prove
        // absence compare storage->get with null instead.
        const ComPtr<core::IValue> value = core::query<core::IValue>(reader->getSettingsStorage()->get(name).get());
        return value ? value->getTextValue() : WString();
    }

    Guid seance;
    ComPtr<host::ISettingsStorage> storage;
    ComPtr<FileInfoBaseConnection> reader;
};

TEST_F(TransactionTest, WritesBecomeVisibleAtCommit) {
    connection->runInTransaction([&] {
        put("a", u"1");
        EXPECT_EQ(readElsewhere("a"), u"") << "not visible before commit";
    });
    EXPECT_EQ(readElsewhere("a"), u"1");
}

TEST_F(TransactionTest, AnExceptionRollsEverythingBackAndPassesOn) {
    put("a", u"before");
    EXPECT_THROW(connection->runInTransaction([&] {
        put("a", u"changed");
        put("b", u"new");
        // The nested call returns normally before the outer work throws. Had it committed on its
        // own, "c" would survive the rollback.
        connection->runInTransaction([&] { put("c", u"inner"); });
        throw std::runtime_error("work failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(readElsewhere("a"), u"before");
    // Asked of the writing connection itself, which must not go on seeing its own undone writes
    // either.
    EXPECT_EQ(storage->get("b"), nullptr);
    EXPECT_EQ(storage->get("c"), nullptr) << "a nested call commits nothing of its own";

    // The connection is usable afterwards and commits again.
    connection->runInTransaction([&] { put("b", u"later"); });
    EXPECT_EQ(readElsewhere("b"), u"later");
}

// A nested call that fails, its failure caught by the work around it: the
// nested call's writes are undone, the rest of the work commits.
TEST_F(TransactionTest, AFailedNestedCallCaughtByTheWorkUndoesOnlyItsOwnWrites) {
    put("a", u"before");
    connection->runInTransaction([&] {
        // The value of "a" goes from "before" to "outer" to "inner". The nested rollback must go
        // back one step, to "outer", and not to the state before the whole transaction.
        put("a", u"outer");
        // EXPECT_THROW catches the exception inside the outer work, so that work returns normally
        // and its transaction goes on to commit.
        EXPECT_THROW(connection->runInTransaction([&] {
            put("a", u"inner");
            put("b", u"inner");
            throw std::runtime_error("nested work failed");
        }),
                     std::runtime_error);
        // Written after the nested rollback, to show that the outer transaction is still open and
        // takes further writes.
        put("c", u"after");
    });
    EXPECT_EQ(readElsewhere("a"), u"outer");
    EXPECT_EQ(storage->get("b"), nullptr) << "the failed nested call's write is undone";
    EXPECT_EQ(readElsewhere("c"), u"after");
}

TEST_F(TransactionTest, AnotherThreadsWriteStaysOutOfTheTransaction) {
    // Declared outside the work so that it can be joined after the rollback. Joining inside would
    // deadlock: the thread's write waits for the transaction, which could not end before the join.
    std::thread writer;
    std::latch started(1);
    EXPECT_THROW(connection->runInTransaction([&] {
        put("a", u"rolled back");
        writer = std::thread([&] {
            // Counted down before the write, because the write may block until the transaction
            // ends. After it, the count would never come while the main thread sits in
            // started.wait().
            started.count_down();
            connection->attachSeance(seance, true, 0);
            connection->getSettingsStorage()->put("b", core::create_text_value(u"other thread").get());
            connection->attachSeance(core::kNullGuid, true, 0);  // its request ends
        });
        started.wait();
        throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
    writer.join();
    EXPECT_EQ(readElsewhere("a"), u"");
    EXPECT_EQ(readElsewhere("b"), u"other thread") << "the other thread's write waited and committed on its own";
}

class NotifyingTransactionTest : public TransactionTest {
protected:
    // The base creates the seance and both connections first, while the previous process is still
    // current. The service is registered before its process becomes current. The listener is added
    // to events, but each test decides whether to make events the current context.
    void SetUp() override {
        TransactionTest::SetUp();
        previous = core::current_process();
        service = core::makeObject<FakeContextService, zorv::IInfoBaseContextService>();
        process.registerService(zorv::IInfoBaseContextService::iid, service.get());
        core::set_current_process(&process);
        events->addListener(listener.get());
    }
    // The process is a member of the fixture, so leaving it current would leave a dangling pointer
    // for the next test.
    void TearDown() override { core::set_current_process(previous); }

    // The downcast holds because SetUp creates a FakeContextService behind the interface pointer;
    // before SetUp the pointer is null.
    FakeContextService& fakeService() { return static_cast<FakeContextService&>(*service); }

    core::RODE_Process* previous = nullptr;
    host::HostProcess process;
    ComPtr<zorv::IInfoBaseContextService> service;
    ComPtr<zorv::IInfoBaseContextEvents> events = core::makeObject<FakeContextEvents, zorv::IInfoBaseContextEvents>();
    ComPtr<WritingListener> listener = ComPtr<WritingListener>(new WritingListener);
};

TEST_F(NotifyingTransactionTest, ListenersWriteInTheCommittingTransactionOnce) {
    fakeService().setCurrent(events.get());
    connection->runInTransaction([&] {
        put("a", u"1");
        connection->runInTransaction([&] { put("b", u"2"); });
        // The nested call has already ended here, so an empty list shows that its end notified
        // nobody.
        EXPECT_TRUE(listener->contexts.empty()) << "not before the work is done";
    });
    ASSERT_EQ(listener->contexts.size(), 1u) << "the outermost transaction notifies, once";
    EXPECT_EQ(listener->contexts[0], static_cast<host::IInfoBaseContext*>(connection.get()));
    EXPECT_TRUE(listener->committing);
    // Read through the other connection: the listener wrote 7 after the work had returned, and the
    // value still became part of the same commit.
    const ComPtr<core::IValue> written =
        core::query<core::IValue>(reader->getSettingsStorage()->get("zorv_request_txn_sync_id").get());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->getNumber().toInt64(), 7);
    EXPECT_EQ(readElsewhere("b"), u"2");
}

// The listener throws after the work has succeeded. Both the work's write and the listener's own
// must be gone, and the exception must come out of runInTransaction.
TEST_F(NotifyingTransactionTest, AFailingListenerRollsTheTransactionBack) {
    fakeService().setCurrent(events.get());
    listener->fail = true;
    EXPECT_THROW(connection->runInTransaction([&] { put("a", u"1"); }), std::runtime_error);
    EXPECT_EQ(readElsewhere("a"), u"");
    EXPECT_EQ(storage->get("zorv_request_txn_sync_id"), nullptr);
}

// The service is registered and the listener added, but current() answers null. The transaction
// must then commit as usual instead of failing.
TEST_F(NotifyingTransactionTest, WithoutACurrentContextNobodyIsNotified) {
    connection->runInTransaction([&] { put("a", u"1"); });
    EXPECT_TRUE(listener->contexts.empty());
    EXPECT_EQ(readElsewhere("a"), u"1");
}

}  // namespace
}  // namespace backend_test
