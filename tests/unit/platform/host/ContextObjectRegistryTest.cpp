// The seances' stores of byte values: one registry for each seance, values
// in files named apart from their keys, removal of an upload's parts by
// prefix, and the upload bound over a seance's stored bytes.
#include <cstdio>
#include <thread>

#include "PlatformServices.h"
#include "StoreFixture.h"
#include "core/Value.h"
#include "host/Files.h"
#include "host/Multipart.h"

namespace backend_test {
namespace {

using core::NString;

// The key of an upload's part as the parts are keyed ("%010i").
NString part(const NString& prefix, std::int32_t number) {
    // Ten is the least width, not the greatest, and a minus sign counts toward it: -1 gives
    // "-000000001". The longest result, for the lowest 32-bit number, has 11 characters, so 16
    // leaves room for the terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010i", number);
    return prefix + digits;
}

class ContextObjectRegistryTest : public StoreTest {
protected:
    ContextObjectRegistryTest() {
        // The registry hangs on the current seance, so attaching comes first; a connection without
        // a seance gives none.
        connection->attachSeance(connection->createSeance(u"ThinClient"), true, 0);
        registry = core::query<host::IContextObjectRegistry>(connection->getContextObjectRegistry().get());
    }

    void update(const NString& key, std::string_view bytes) {
        registry->update(key, core::create_binary_data_value(bytes).get());
    }
    // The bytes under the key; "-" when there is none.
    std::string found(const NString& key) {
        // For an unknown key find gives nothing and the query of nothing stays empty, so a missing
        // value is told from a stored one without an exception.
        const auto value = core::query<core::IBinaryDataValue>(registry->find(key).get());
        return value ? core::read_all(value->getStream().get()) : std::string("-");
    }
    ComPtr<host::IContextObjectRegistry> registry;
};

TEST_F(ContextObjectRegistryTest, EachSeanceHasOneRegistryOfItsOwn) {
    ASSERT_TRUE(registry);
    // A second connection attached to the same seance must get the very same object, for the parts
    // of one upload may come through different connections.
    const ComPtr<FileInfoBaseConnection> same = connect();
    same->attachSeance(connection->currentSeanceId(), true, 0);
    EXPECT_EQ(core::query<host::IContextObjectRegistry>(same->getContextObjectRegistry().get()).get(), registry.get());

    update("key", "mine");
    const ComPtr<FileInfoBaseConnection> other = connect();
    other->attachSeance(other->createSeance(u"ThinClient"), true, 0);
    const auto theirs = core::query<host::IContextObjectRegistry>(other->getContextObjectRegistry().get());
    ASSERT_TRUE(theirs);
    EXPECT_NE(theirs.get(), registry.get());
    // The key was just stored in the first seance, so finding nothing here shows that keys are not
    // shared between seances.
    EXPECT_FALSE(theirs->find("key"));

    EXPECT_FALSE(connect()->getContextObjectRegistry()) << "no seance, no registry";
}

TEST_F(ContextObjectRegistryTest, AClosedSeancesPartsGoWithIt) {
    update("saveFileEx_Part_0000000000", "part");
    connection->closeSeance();
    // The fixture's own pointer keeps the registry and its files alive after closeSeance, so it
    // must be dropped before the directory is looked at.
    registry.reset();  // the last holder of the closed seance's registry
    EXPECT_TRUE(storedFileNames().empty());
    // The same key is asked for in a new seance, which must start empty.
    connection->attachSeance(connection->createSeance(u"ThinClient"), true, 0);
    registry = core::query<host::IContextObjectRegistry>(connection->getContextObjectRegistry().get());
    ASSERT_TRUE(registry);
    EXPECT_EQ(found("saveFileEx_Part_0000000000"), "-");
}

TEST_F(ContextObjectRegistryTest, AValueIsACopyInAFileNamedApartFromItsKey) {
    // The key climbs out of the directory on purpose. If it served as a file name, the file would
    // land elsewhere and the count of one below would fail.
    const NString key = "../../" + part("upload_", 0);
    const auto value = core::create_binary_data_value("part data");
    registry->update(key, value.get());
    EXPECT_EQ(found(key), "part data");
    const std::vector<std::string> names = storedFileNames();
    ASSERT_EQ(names.size(), 1u);
    // Only whether the name parses as a GUID matters; the parsed value is not used.
    core::Guid ignored;
    EXPECT_TRUE(core::from_string(std::string_view(names.front()), ignored)) << names.front();

    update(key, "replaced");
    EXPECT_EQ(found(key), "replaced");
    EXPECT_EQ(storedFileNames().size(), 1u) << "the replaced value's file is gone";
    EXPECT_EQ(found("missing"), "-");
    // A text value carries no bytes to store, so update refuses it with an exception and does not
    // store an empty value.
    EXPECT_THROW(registry->update("text", core::create_text_value(u"no bytes").get()), core::IllegalArgumentException);
}

TEST_F(ContextObjectRegistryTest, APrefixRemovesItselfAndItsPartsOnly) {
    // Near misses of the prefix "a_". A part is the prefix and exactly ten characters that form a
    // number: "a_b_0000000000" has twelve after "a_", "12345678901" has eleven, and "00000000x1"
    // has ten but with a letter among them. The last two keys have another prefix.
    const NString kept[] = {part("a_b_", 0), part("a_b_", 1), "a_x", "a_" + NString("12345678901"), "a_00000000x1",
                            "b_", part("b_", 0)};
    // The prefix as a key of its own, then parts at the ends of the number's range: -1 becomes
    // "a_-000000001" and 2147483647 fills all ten digits.
    const NString removed[] = {"a_", part("a_", 0), part("a_", 7), part("a_", -1), part("a_", 2147483647)};
    for (const NString& key : kept) update(key, "kept");
    for (const NString& key : removed) update(key, "removed");
    registry->remove("a_", "a_", false);
    for (const NString& key : kept) EXPECT_EQ(found(key), "kept") << key;
    for (const NString& key : removed) EXPECT_EQ(found(key), "-") << key;
    // Counting files as well shows that removal deletes the stored bytes and does not merely
    // forget the keys.
    EXPECT_EQ(storedFileNames().size(), std::size(kept));

    // A part's whole key removes that part alone.
    registry->remove(part("a_b_", 0), part("a_b_", 0), false);
    EXPECT_EQ(found(part("a_b_", 0)), "-");
    EXPECT_EQ(found(part("a_b_", 1)), "kept");
}

TEST_F(ContextObjectRegistryTest, TheSeancesStoredBytesStayWithinTheUploadLimit) {
    // The fixture has already made the registry, so the limit must be read when a value is stored,
    // not when the registry is created.
    process.queryService<host::IUploadLimitService>()->setUploadLimit(10);
    // Six of the ten bytes are now used; the five that follow would make eleven.
    update(part("p_", 0), "123456");
    try {
        update(part("p_", 1), "12345");
        ADD_FAILURE() << "past the limit, stored";
    } catch (const host::MultipartFormException& e) {
        EXPECT_EQ(e.code(), host::MultipartFormException::kTooLarge);
    }
    EXPECT_EQ(found(part("p_", 1)), "-") << "nothing stored past the limit";
    EXPECT_EQ(storedFileNames().size(), 1u);

    // Were the replaced six bytes still counted, 6 + 9 = 15 would be past the limit; without them
    // the sum is 9.
    update(part("p_", 0), "123456789") ;
    EXPECT_EQ(found(part("p_", 0)), "123456789") << "a replaced value no longer counts";
    // The bound is inclusive: 9 + 2 = 11 is refused, while 9 + 1 = 10 in the next line fits
    // exactly.
    EXPECT_THROW(update(part("p_", 1), "12"), host::MultipartFormException);
    update(part("p_", 1), "1");

    // Another seance has a limit of its own.
    const ComPtr<FileInfoBaseConnection> other = connect();
    other->attachSeance(other->createSeance(u"ThinClient"), true, 0);
    const auto theirs = core::query<host::IContextObjectRegistry>(other->getContextObjectRegistry().get());
    // Ten bytes are accepted here while the first seance also holds ten, so the sums are kept
    // apart.
    theirs->update("x", core::create_binary_data_value("1234567890").get());

    // Frees both parts, 9 + 1 bytes; otherwise not even one more byte could be stored below.
    registry->remove("p_", "p_", false);
    update(part("p_", 2), "1234567890");
    EXPECT_EQ(found(part("p_", 2)), "1234567890") << "removed values free their bytes";
}

TEST_F(ContextObjectRegistryTest, PartsArrivingTogetherAreAllKept) {
    // 8 threads of 16 parts make 128 keys with no number used twice, since each thread writes the
    // range from t * 16 to t * 16 + 15.
    constexpr int kThreads = 8, kPartsEach = 16;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The fixture's scope was entered on the main thread, so each worker enters the
            // process for itself before it uses the registry.
            zorvtest::ScopedProcess scope(&process);
            // The value is the part's own number, so a mix-up between threads shows: t = 3 and i =
            // 5 store "53" under "up_0000000053".
            for (int i = 0; i < kPartsEach; ++i) update(part("up_", t * kPartsEach + i), std::to_string(t * kPartsEach + i));
        });
    // The workers use the fixture and this frame by reference, so all must end before the values
    // are read.
    for (std::thread& thread : threads) thread.join();
    for (int n = 0; n < kThreads * kPartsEach; ++n) EXPECT_EQ(found(part("up_", n)), std::to_string(n));
    registry->remove("up_", "up_", false);
    EXPECT_TRUE(storedFileNames().empty());
}

TEST_F(ContextObjectRegistryTest, TheFilesGoWithTheService) {
    {
        // The inner block ends this process, and its services with it, before the directory is
        // looked at again.
        host::HostProcess another;
        another.registerPlatformServices();
        const auto registries = another.queryService<host::IContextObjectRegistryService>();
        ASSERT_TRUE(registries);
        // The null id stands for no seance, so no registry is made for it.
        EXPECT_FALSE(registries->getRegistry(core::kNullGuid));
        // The pointer to the registry is dropped at the end of this statement, yet its file is
        // still there in the next check: the service holds the registry.
        registries->getRegistry(core::create_UUID())->update("k", core::create_binary_data_value("x").get());
        EXPECT_EQ(storedFileNames().size(), 1u);
    }
    EXPECT_TRUE(storedFileNames().empty());
}

}  // namespace
}  // namespace backend_test
