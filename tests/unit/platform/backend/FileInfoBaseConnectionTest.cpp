// The file infobase connection as an infobase context: seances, per-thread
// state, refresh state, configuration version.
#include <barrier>
#include <thread>

#include "BackendFixture.h"

namespace backend_test {
namespace {

using ContextTest = InfoBaseTest;

TEST_F(ContextTest, AnIssuedSeanceAttachesAndTheNullGuidDetaches) {
    EXPECT_TRUE(connection->currentSeanceId().isNull());
    EXPECT_EQ(connection->getSettingsStorage(), nullptr);

    const Guid seance = connection->createSeance(u"ThinClient");
    EXPECT_FALSE(seance.isNull());
    EXPECT_TRUE(connection->currentSeanceId().isNull()) << "issuing does not attach";

    connection->attachSeance(seance, true, 0);
    EXPECT_EQ(connection->currentSeanceId(), seance);
    EXPECT_NE(connection->getSettingsStorage(), nullptr);

    // An issued seance (no login opened it) is a session of its application without a user.
    host::ContextInfoRecord record;
    ASSERT_TRUE(connection->getContextInfo(record));
    EXPECT_EQ(record.id1, seance);
    EXPECT_EQ(record.text3, u"ThinClient");
    EXPECT_TRUE(record.text1.empty());
    EXPECT_TRUE(record.text2.empty());

    connection->attachSeance(core::kNullGuid, true, 0);
    EXPECT_TRUE(connection->currentSeanceId().isNull());
    EXPECT_EQ(connection->getSettingsStorage(), nullptr);

    // Detaching does not close: the seance attaches again, also on another connection.
    connection->attachSeance(seance, true, 0);
    ComPtr<FileInfoBaseConnection> other = connect();
    other->attachSeance(seance, true, 0);
    EXPECT_EQ(other->currentSeanceId(), seance);
}

TEST_F(ContextTest, OnlyIssuedOpenSeancesAttach) {
    struct Case {
        const char* name;
        std::function<Guid(FileInfoBaseConnection&)> make;
    };
    const Case cases[] = {
        {"never issued", [](FileInfoBaseConnection&) { return core::create_UUID(); }},
        {"closed",
         [](FileInfoBaseConnection& c) {
             const Guid id = c.createSeance(u"WebClient");
             c.attachSeance(id, true, 0);
             c.closeSeance();
             EXPECT_TRUE(c.currentSeanceId().isNull()) << "closing detaches";
             return id;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Guid refused = c.make(*connection);
        const Guid attached = connection->createSeance(u"WebClient");
        connection->attachSeance(attached, true, 0);
        for (const ComPtr<FileInfoBaseConnection>& target : {connection, connect()}) {
            core::WString description;
            EXPECT_EQ(codeRaised<backend::SeanceContextException>(
                          [&] { target->attachSeance(refused, true, 0); }, &description),
                      2);
            EXPECT_FALSE(description.empty());
            // The seance id is a bearer token: the text does not repeat it.
            EXPECT_EQ(description.find(core::to_string(refused)), core::WString::npos);
        }
        EXPECT_EQ(connection->currentSeanceId(), attached) << "a refused id leaves the attachment as it was";
    }
}

TEST_F(ContextTest, EachThreadKeepsItsOwnSeanceAndRequestState) {
    const Guid seances[2] = {connection->createSeance(u"A"), connection->createSeance(u"B")};
    std::barrier attached(2);
    Guid seen[2];
    std::uint32_t states[2] = {};
    auto run = [&](int i) {
        connection->attachSeance(seances[i], true, 0);
        connection->setRequestState(100 + i);
        attached.arrive_and_wait();  // both threads are attached now
        seen[i] = connection->currentSeanceId();
        states[i] = connection->getRequestState();
        attached.arrive_and_wait();
        if (i == 0) connection->closeSeance();  // closes only this thread's seance
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();

    EXPECT_EQ(seen[0], seances[0]);
    EXPECT_EQ(seen[1], seances[1]);
    EXPECT_EQ(states[0], 100u);
    EXPECT_EQ(states[1], 101u);
    EXPECT_TRUE(connection->currentSeanceId().isNull()) << "this thread attached nothing";
    EXPECT_EQ(connection->getRequestState(), 0u);
    EXPECT_EQ(codeRaised<backend::SeanceContextException>([&] { connection->attachSeance(seances[0], true, 0); }), 2);
    connection->attachSeance(seances[1], true, 0);
    EXPECT_EQ(connection->currentSeanceId(), seances[1]);
}

// A thread's state belongs to one connection: a connection made after
// another went away with a seance still attached starts the thread afresh,
// and many such connections leave the thread's table small.
TEST_F(ContextTest, AThreadsStateDoesNotOutliveItsConnection) {
    for (int i = 0; i < 40; ++i) {
        ComPtr<FileInfoBaseConnection> gone = connect();
        gone->attachSeance(gone->createSeance(u"A"), true, 0);
        gone->setRequestState(7);
        gone.reset();
        const ComPtr<FileInfoBaseConnection> next = connect();
        ASSERT_TRUE(next->currentSeanceId().isNull()) << "connection " << i;
        ASSERT_EQ(next->getRequestState(), 0u);
    }
}

TEST_F(ContextTest, RefreshStateIsOneFlagOfTheInfoBase) {
    const ComPtr<host::IRefreshStateSource> source = connection->getRefreshStateSource();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->isRefreshPending());
    connect()->infoBase()->setRefreshPending(true);
    EXPECT_TRUE(source->isRefreshPending());
    connection->infoBase()->setRefreshPending(false);
    EXPECT_FALSE(connect()->getRefreshStateSource()->isRefreshPending());
}

TEST_F(ContextTest, ConfigurationVersionIsStoredInTheInfoBase) {
    EXPECT_EQ(connection->getConfigurationManager()->getVersion().code, FileInfoBase::kDefaultConfigurationVersionCode);
    connection->infoBase()->setConfigurationVersionCode(301);
    EXPECT_EQ(connection->getConfigurationManager()->getVersion().code, 301u);

    // Reopened from disk after every object is gone.
    std::weak_ptr<FileInfoBase> closed = connection->infoBase();
    connection = nullptr;
    ASSERT_TRUE(closed.expired());
    EXPECT_EQ(connect()->getConfigurationManager()->getVersion().code, 301u);
}

}  // namespace
}  // namespace backend_test
