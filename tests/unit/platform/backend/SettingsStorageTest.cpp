// The settings storage of a seance: values of every kind, durability, and
// the removal of older deferred answers.
#include <set>
#include <string>
#include <vector>

#include <functional>
#include <thread>

#include "BackendFixture.h"
#include "PendingSettingsWrites.h"
#include "SettingsStorage.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend_test {
namespace {

using core::NString;

// The kind and serialised form of a stored value; empty when it is none or not storable.
std::pair<std::string, std::string> storedForm(core::IUnknown* value) {
    // Two values are compared by kind and serialised bytes, because a value read back need not be
    // the same object as the one stored.
    const ComPtr<core::IStorableValue> storable = core::query<core::IStorableValue>(value);
    if (!storable) return {};
    return {storable->storageKind(), storable->serialize()};
}

// Tests reach one seance through several connections: the fixture's own writes, and a second one
// from connect shows what has been committed. Attaching the null GUID ends a request, which is the
// moment its waiting writes are committed.
class SettingsStorageTest : public InfoBaseTest {
protected:
    // A storage of a new seance attached on the connection.
    ComPtr<host::ISettingsStorage> newSeanceStorage() {
        // Replaces the fixture's seance each time, so after two calls the field names the later
        // one and the connection is attached to that. A test that needs two storages must create
        // the one it works with last.
        seance = connection->createSeance(u"ThinClient");
        connection->attachSeance(seance, true, 0);
        return connection->getSettingsStorage();
    }

    Guid seance;
};

struct NamedValue {
    NString name;
    ComPtr<core::IUnknown> value;
};

// A number, a text and binary data (with zero bytes), under a text name and
// under the 16 bytes of a GUID.
std::vector<NamedValue> valuesOfEveryKind() {
    // The explicit length 8 keeps the zero bytes: a string_view made from the literal alone would
    // end at its first byte and be empty. The last entry covers binary data of no length, which
    // must come back as a value and not as an absent name.
    return {
        {"zorv_request_sync_id", core::create_number_value(core::Numeric(-42))},
        {"greeting", core::create_text_value(u"Привет, \"мир\"\n")},
        {core::to_binary(core::guid("9860F361-4060-4B54-89F4-905F4A9DB8C0")),
         core::create_binary_data_value(std::string_view("\0\x01\xFFzorv\0", 8))},
        {"empty", core::create_binary_data_value({})},
    };
}

TEST_F(SettingsStorageTest, ValuesComeBackAsTheyWereStored) {
    const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
    ASSERT_TRUE(storage);
    const std::vector<NamedValue> values = valuesOfEveryKind();
    // Everything is stored before anything is read, so a value that overwrote another under a
    // different name would show up.
    for (const NamedValue& v : values) storage->put(v.name, v.value.get());
    for (const NamedValue& v : values) {
        SCOPED_TRACE(v.name);
        const ComPtr<core::IUnknown> read = storage->get(v.name);
        ASSERT_TRUE(read);
        EXPECT_EQ(storedForm(read.get()), storedForm(v.value.get()));
    }
    // Checks the content through the value interface as well, since equal serialised forms alone
    // would not show that the number and the text are right.
    EXPECT_EQ(core::query<core::IValue>(storage->get("zorv_request_sync_id").get())->getNumber().toInt64(), -42);
    EXPECT_EQ(core::query<core::IValue>(storage->get("greeting").get())->getTextValue(), u"Привет, \"мир\"\n");
    // A name that was never stored gives null, not an exception.
    EXPECT_EQ(storage->get("absent"), nullptr);
}

TEST_F(SettingsStorageTest, PutReplacesAndSeancesKeepTheirOwnValues) {
    const ComPtr<host::ISettingsStorage> first = newSeanceStorage();
    first->put("name", core::create_text_value(u"one").get());
    first->put("name", core::create_text_value(u"two").get());
    // The connection now has the second seance attached, yet the first storage is still read below
    // and answers with its own value: a storage belongs to its seance, not to whatever the
    // connection has attached at the moment.
    const ComPtr<host::ISettingsStorage> second = newSeanceStorage();
    EXPECT_EQ(second->get("name"), nullptr);
    second->put("name", core::create_text_value(u"other").get());
    EXPECT_EQ(core::query<core::IValue>(first->get("name").get())->getTextValue(), u"two");
    EXPECT_EQ(core::query<core::IValue>(second->get("name").get())->getTextValue(), u"other");
}

// An object that is not a stored value.
struct IPlain : core::IUnknown {
    // The interface adds an iid and nothing else, so a query for IStorableValue finds none and the
    // storage has no serialised form to write.
    static constexpr Guid iid = core::guid("6B2C1E0D-9A48-4F37-B1E5-2D0C3F9A8E17");
};
class Plain final : public core::Counted<IPlain> {};

TEST_F(SettingsStorageTest, ObjectsThatCannotBeStoredLiveInMemoryUntilTheSeanceCloses) {
    const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
    const ComPtr<IPlain> plain = core::makeObject<Plain, IPlain>();
    storage->put("plain", plain.get());
    // The very same object comes back, not a copy of it.
    EXPECT_EQ(storage->get("plain").get(), static_cast<core::IUnknown*>(plain.get()));
    storage->put("plain", nullptr);
    EXPECT_EQ(storage->get("plain"), nullptr) << "null removes the name";
    // The transactional put must accept such an object too, although there is nothing to write to
    // the database.
    storage->putInTransaction("plain", plain.get());
    EXPECT_NE(storage->get("plain"), nullptr);
    connection->closeSeance();
    // A storage made afresh for the same id looks the name up again, so the result does not depend
    // on anything the earlier storage object may still hold.
    EXPECT_EQ(backend::createSettingsStorage(connection.get(), seance)->get("plain"), nullptr) << "gone with the seance";
}

// An object of a client's form context.
class ContextObject final : public core::Counted<host::IContextObject> {
public:
    // The tests look only at the identity of these objects, so they have no children and nothing
    // to synchronise.
    ComPtr<core::IUnknown> getChild(std::uint32_t) override { return nullptr; }
    void sync() override {}
};

TEST_F(SettingsStorageTest, ContextObjectsStayInMemoryAndGoByTheirNamesBeginning) {
    const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
    // Looks past the storage into the table itself. The name is bound as a blob, as names are
    // stored. The count query gives a row even when nothing matches, so -1 cannot be mistaken for
    // zero entries.
    const auto rows = [&](const NString& name) {
        auto select = connection->database().prepare("SELECT count(*) FROM settings WHERE seance = ? AND name = ?");
        select.bindGuid(1, seance).bindBlob(2, name);
        return select.step() ? select.columnInt64(0) : -1;
    };
    // Returns the objects in the order of the names, so objects[1] below is the one stored under
    // "form/1".
    const auto put = [&](const std::vector<NString>& names) {
        std::vector<ComPtr<host::IContextObject>> objects;
        for (const NString& name : names) {
            objects.push_back(core::makeObject<ContextObject, host::IContextObject>());
            storage->put(name, objects.back().get());
        }
        return objects;
    };
    // Keeps the order of the names passed in, so the result can be compared directly with a list
    // written in that order.
    const auto present = [&](const std::vector<NString>& names) {
        std::vector<NString> found;
        for (const NString& name : names)
            if (storage->get(name)) found.push_back(name);
        return found;
    };
    // "formula" begins with "form" but is not below it in the path sense; it tells a plain text
    // prefix from one that ends at a slash.
    const std::vector<NString> names = {"form", "form/1", "form/1/2", "formula", "other"};
    const auto objects = put(names);
    EXPECT_EQ(storage->get("form/1").get(), static_cast<core::IUnknown*>(objects[1].get()));
    EXPECT_EQ(rows("form"), 0) << "not written to the database";
    // Detaching and attaching again stands for the end of one request and the start of the next.
    connection->attachSeance(core::kNullGuid, true, 0);
    connection->attachSeance(seance, true, 0);
    EXPECT_EQ(present(names), names) << "kept across requests of the seance";

    // "form/1/2" also begins with "form/1" and has to survive, since flag 1 takes the exact name
    // only.
    storage->removeRange("form/1", "form/1", 1);
    EXPECT_EQ(present(names), (std::vector<NString>{"form", "form/1/2", "formula", "other"})) << "flag 1: the name alone";
    // The prefix is compared as plain text: "form", "form/1/2" and "formula" all go, and only
    // "other" is left.
    storage->removeRange("form", "form", 0);
    EXPECT_EQ(present(names), (std::vector<NString>{"other"})) << "flag 0: every name that begins with it";

    // A stored value keeps its own rule: the same name goes, names below it stay.
    storage->put("saved", core::create_text_value(u"one").get());
    storage->put("saved/1", core::create_text_value(u"two").get());
    // For stored values the same call with flag 0 takes "saved" alone. "saved/1" would have gone
    // if it were a context object.
    storage->removeRange("saved", "saved", 0);
    EXPECT_EQ(storage->get("saved"), nullptr);
    EXPECT_NE(storage->get("saved/1"), nullptr);

    // Objects go with their seance, also when the seance pool closes it.
    put({"form"});
    connection->closeSeance();
    EXPECT_EQ(backend::createSettingsStorage(connection.get(), seance)->get("form"), nullptr);
    // The first seance is closed, so the second way of closing needs a new one.
    newSeanceStorage();
    put({"form"});
    // The request lets the seance go first; then the infobase closes it by its id, without the
    // help of the connection that wrote to it.
    connection->attachSeance(core::kNullGuid, true, 0);
    ASSERT_TRUE(connection->infoBase()->closeSeance(seance));
    EXPECT_EQ(backend::createSettingsStorage(connection.get(), seance)->get("form"), nullptr);
}

TEST_F(SettingsStorageTest, StoredValuesOutliveEveryObjectOfTheInfoBase) {
    const std::vector<NamedValue> values = valuesOfEveryKind();
    {
        // The scope drops the storage before the connection is released, so that it cannot keep
        // the infobase alive.
        const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
        for (const NamedValue& v : values) storage->put(v.name, v.value.get());
    }
    // A weak pointer observes the infobase without owning it. If something still held it, the
    // values below could come from memory and the test would prove nothing about the file.
    const std::weak_ptr<FileInfoBase> closed = connection->infoBase();
    connection = nullptr;
    ASSERT_TRUE(closed.expired()) << "the database must really be closed";

    connection = connect();
    // The seance was not let go before the connection went, so its id and its waiting writes both
    // have to be found again by the newly opened infobase.
    connection->attachSeance(seance, true, 0);
    const ComPtr<host::ISettingsStorage> storage = connection->getSettingsStorage();
    for (const NamedValue& v : values) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(storedForm(storage->get(v.name).get()), storedForm(v.value.get()));
    }
}

// Entries are named by the prefix, a slash, a number and possibly a further part. The call removes
// those whose number is not above the number in the key, comparing numbers and not texts.
TEST_F(SettingsStorageTest, RemoveRangeRemovesTheDeferredAnswersNotAboveTheKeysId) {
    const NString prefix = "zorv_deferred_response";
    // Besides plain ids the list has "/05", which counts as 5, and "/5/call-a", whose id is
    // followed by a name. 2147483647 is the largest 32-bit signed number, so "/2147483648" names
    // no id. Neither do "/5x", "/", "/ 3" and "/+3", nor the names without the slash.
    const std::vector<NString> names = {
        prefix + "/-1",          prefix + "/3",          prefix + "/5",  prefix + "/5/call-a", prefix + "/05",
        prefix + "/6",           prefix + "/7/call-b",   prefix + "/2147483647",
        prefix + "/2147483648",  prefix + "/5x",         prefix + "/",   prefix + "/ 3",       prefix + "/+3",
        prefix,                  prefix + "5",           "other/1",      "zorv_request_sync_id",
    };
    struct Case {
        NString key;
        std::set<NString> removed;
    };
    // With the key "/5" the ids -1, 3 and 5 go, 5 in all three spellings, while 6 and 7 stay. The
    // key "/-2" is below every id in the list and removes nothing. The largest key takes all the
    // ids but leaves "/2147483648", which is not one.
    const Case cases[] = {
        {prefix + "/5", {prefix + "/-1", prefix + "/3", prefix + "/5", prefix + "/5/call-a", prefix + "/05"}},
        {prefix + "/6", {prefix + "/-1", prefix + "/3", prefix + "/5", prefix + "/5/call-a", prefix + "/05", prefix + "/6"}},
        {prefix + "/-2", {}},
        {prefix + "/-1", {prefix + "/-1"}},
        {prefix + "/2147483647",
         {prefix + "/-1", prefix + "/3", prefix + "/5", prefix + "/5/call-a", prefix + "/05", prefix + "/6",
          prefix + "/7/call-b", prefix + "/2147483647"}},
        // Keys that name no id remove nothing; the prefix itself as the key
        // names the one entry of that name.
        {prefix + "/abc", {}},
        {prefix, {prefix}},
        {"other/9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The neighbour comes first so that the fixture's seance ends up being the one under test,
        // which the reader attaches below. New seances for each case keep the removals of one case
        // out of the next.
        const ComPtr<host::ISettingsStorage> neighbour = newSeanceStorage();
        for (const NString& name : names) neighbour->put(name, core::create_text_value(u"neighbour").get());
        const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
        for (const NString& name : names) storage->put(name, core::create_text_value(u"answer").get());

        storage->removeRange(prefix, c.key, 0);

        for (const NString& name : names) {
            SCOPED_TRACE(name);
            // Both sides are true or both false, so a name wrongly kept fails just like one
            // wrongly removed.
            EXPECT_EQ(storage->get(name) == nullptr, c.removed.count(name) == 1);
            EXPECT_NE(neighbour->get(name), nullptr) << "another seance's entries stay";
        }
        // The request ends: what it left is what was committed.
        connection->attachSeance(core::kNullGuid, true, 0);
        // A second connection has no share in the first one's waiting writes, so it shows whether
        // the removals reached the database.
        const ComPtr<FileInfoBaseConnection> reader = connect();
        reader->attachSeance(seance, true, 0);
        const ComPtr<host::ISettingsStorage> committed = reader->getSettingsStorage();
        for (const NString& name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(committed->get(name) == nullptr, c.removed.count(name) == 1);
        }
    }
}

// What a request writes of its seance's settings is committed at once when
// it lets the seance go: an ordered request's id, the removal of the older
// answers and its own answer make one commit.
TEST_F(SettingsStorageTest, ARequestsWritesAreCommittedTogetherWhenItLetsTheSeanceGo) {
    // The first answer is committed by letting the seance go, and attaching again begins the
    // request whose writes are examined.
    const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
    const NString prefix = "zorv_deferred_response";
    storage->put(prefix + "/1", core::create_text_value(u"first answer").get());
    connection->attachSeance(core::kNullGuid, true, 0);
    connection->attachSeance(seance, true, 0);
    const ComPtr<FileInfoBaseConnection> reader = connect();
    reader->attachSeance(seance, true, 0);
    const ComPtr<host::ISettingsStorage> elsewhere = reader->getSettingsStorage();
    ASSERT_NE(elsewhere->get(prefix + "/1"), nullptr);

    // The counter belongs to the class and not to one database, so only the difference between two
    // readings is used, and nothing else may commit in between.
    const std::uint64_t before = backend::SqliteDatabase::commitsBegun();
    storage->put("zorv_request_sync_id", core::create_number_value(core::Numeric(2)).get());
    // The removal has to come before the new answer is stored. The key's id is 2, and entries with
    // ids up to and including 2 go, so in the opposite order the answer "/2" would be removed as
    // well.
    storage->removeRange(prefix, prefix + "/2", 0);
    storage->put(prefix + "/2", core::create_text_value(u"second answer").get());
    EXPECT_EQ(storage->get(prefix + "/1"), nullptr) << "the request reads its own writes";
    EXPECT_EQ(storedForm(storage->get(prefix + "/2").get()).second, "second answer");
    EXPECT_EQ(backend::SqliteDatabase::commitsBegun(), before);
    EXPECT_NE(elsewhere->get(prefix + "/1"), nullptr) << "others read what is committed";

    connection->attachSeance(core::kNullGuid, true, 0);
    // One commit covers all three writes. A larger difference would mean that a reader could see
    // the new id without its answer.
    EXPECT_EQ(backend::SqliteDatabase::commitsBegun(), before + 1);
    EXPECT_EQ(elsewhere->get(prefix + "/1"), nullptr);
    EXPECT_EQ(storedForm(elsewhere->get(prefix + "/2").get()).second, "second answer");
    // A number is serialised as its decimal digits, hence the text "2".
    EXPECT_EQ(storedForm(elsewhere->get("zorv_request_sync_id").get()).second, "2");
}

// Writes whose request never let the seance go are committed when their
// thread's job ends or the thread waits for the disk, and when their
// connection goes away.
TEST_F(SettingsStorageTest, WritesLeftWaitingAreCommittedAtTheJobsEndOrWhenTheConnectionGoes) {
    seance = connection->createSeance(u"ThinClient");
    // Writes on a thread of its own and deliberately never detaches the seance. The join makes
    // sure the write has been made before the checks, and what is passed as then runs on the
    // writing thread, right after the write.
    const auto writeAndLeave = [&](FileInfoBaseConnection& through, const char* name,
                                   const std::function<void()>& then) {
        std::thread([&] {
            through.attachSeance(seance, true, 0);
            through.getSettingsStorage()->put(name, core::create_text_value(u"left").get());
            then();
        }).join();
    };
    const ComPtr<FileInfoBaseConnection> reader = connect();
    reader->attachSeance(seance, true, 0);
    const ComPtr<host::ISettingsStorage> elsewhere = reader->getSettingsStorage();

    writeAndLeave(*connection, "a", [] {});
    EXPECT_EQ(elsewhere->get("a"), nullptr) << "another thread's end commits nothing of it";
    // Commits only what the calling thread left waiting. This thread wrote nothing, so "a" remains
    // invisible to the reader.
    FileInfoBaseConnection::commitThreadsWaitingWrites();
    EXPECT_EQ(elsewhere->get("a"), nullptr);

    // The same call made on the writing thread itself does commit, as it would at the end of that
    // thread's job.
    writeAndLeave(*connection, "b", [] { FileInfoBaseConnection::commitThreadsWaitingWrites(); });
    EXPECT_EQ(storedForm(elsewhere->get("b").get()).second, "left");

    ComPtr<FileInfoBaseConnection> going = connect();
    writeAndLeave(*going, "c", [] {});
    // Drops the last reference, and the connection commits what is still waiting as it goes, even
    // though the thread that wrote it has ended.
    going = nullptr;
    EXPECT_EQ(storedForm(elsewhere->get("c").get()).second, "left");
    // The fixture's connection goes the same way; by now "a" must be stored, whoever wrote it.
    connection = nullptr;
    EXPECT_EQ(storedForm(elsewhere->get("a").get()).second, "left");
}

// A write in a transaction of the thread goes after the writes that waited:
// the later value stays.
TEST_F(SettingsStorageTest, AWriteInATransactionComesAfterTheWritesThatWaited) {
    const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
    // Made outside a transaction, this write waits for the request to end.
    storage->put("a", core::create_text_value(u"waited").get());
    {
        // The transaction is begun while the first write is still waiting. If that write were
        // carried out only when the seance is let go, it would overwrite the later value.
        backend::SqliteDatabase::Transaction transaction(connection->database());
        storage->put("a", core::create_text_value(u"in the transaction").get());
        transaction.commit();
    }
    connection->attachSeance(core::kNullGuid, true, 0);
    // Read through another connection, so that the value is the committed one and not one
    // remembered by the writer.
    const ComPtr<FileInfoBaseConnection> reader = connect();
    reader->attachSeance(seance, true, 0);
    EXPECT_EQ(storedForm(reader->getSettingsStorage()->get("a").get()).second, "in the transaction");
}

// A request's writes that cannot be committed are lost together, and every
// wait for the disk says so until a commit of waiting writes succeeds again.
TEST_F(SettingsStorageTest, ARequestsWritesThatCannotBeCommittedAreReportedAsNotStored) {
    // The trigger refuses one name and lets the others through. The cast is needed because names
    // are stored as blobs, and in SQLite a blob never equals a text, so without it the condition
    // would not match.
    connection->database().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.name = CAST('refused' AS BLOB)"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const ComPtr<host::ISettingsStorage> storage = newSeanceStorage();
    // The accepted write comes first, so it has already succeeded inside the transaction when the
    // second one fails and has to be undone with it.
    storage->put("kept", core::create_text_value(u"value").get());
    storage->put("refused", core::create_text_value(u"value").get());
    // Letting the seance go does not throw although the commit fails; the failure is reported
    // through failing.
    connection->attachSeance(core::kNullGuid, true, 0);
    EXPECT_TRUE(backend::PendingSettingsWrites::failing());
    // Asking does not clear the state, so each later wait for the disk learns of the loss too.
    EXPECT_TRUE(backend::PendingSettingsWrites::failing()) << "until a commit succeeds";
    connection->attachSeance(seance, true, 0);
    EXPECT_EQ(connection->getSettingsStorage()->get("kept"), nullptr) << "the request's writes are one transaction";
    // The storage remains usable after the failure, and this name passes the trigger, so the next
    // commit succeeds and ends the failing state. As that state is shared by the class, the test
    // also leaves it clear for the tests that follow.
    storage->put("later", core::create_text_value(u"value").get());
    connection->attachSeance(core::kNullGuid, true, 0);
    EXPECT_FALSE(backend::PendingSettingsWrites::failing());
}

}  // namespace
}  // namespace backend_test
