// The store of large search results: portions until complete, a seance's
// results apart from another's, and the bounds of count and age.
#include <gtest/gtest.h>

#include "PlatformServices.h"

namespace {

using core::Guid;

const Guid kSeance = core::guid("6B1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E");
const Guid kOther = core::guid("7C2E3F4A-5B6C-4D7E-9F80-A12B3C4D5E6F");

// The last byte holds n + 1, so searchId(0) ends in 1 and differs from a nil id, and searchId(16)
// ends in 17. An n of 255 would wrap to 0.
Guid searchId(int n) {
    Guid id;
    id.bytes[15] = static_cast<std::uint8_t>(n + 1);
    return id;
}

host::FoundEntries entries(std::uint32_t count) {
    host::FoundEntries found;
    for (std::uint32_t id = 0; id < count; ++id) found.push_back({id, Guid()});
    return found;
}

class SearchResultStoreTest : public ::testing::Test {
protected:
    // The rows of each fetch until one is complete; empty when the store keeps nothing.
    std::vector<std::size_t> portions(const Guid& seance, const Guid& id) {
        std::vector<std::size_t> sizes;
        host::ObjectListSearchAnswer answer;
        // The same request goes out each time and yet the portions advance, so the store itself
        // remembers how far a result has been handed out.
        while (store->fetch(seance, host::ObjectListSearchFetchRequest{id, 0}, answer)) {
            sizes.push_back(answer.rows.size());
            if (answer.complete) break;
        }
        return sizes;
    }
    std::chrono::steady_clock::time_point now{};
    // The store reads the test's clock through this, so adding to now ages its results without any
    // waiting.
    core::ComPtr<host::ISearchResultStore> store = host::createSearchResultStore([this] { return now; });
};

TEST_F(SearchResultStoreTest, AResultIsHandedOutInPortionsToItsSeanceOnly) {
    store->put(kSeance, searchId(0), entries(120));
    // The refused fetch comes first on purpose: it must not use up a portion, as the owner still
    // gets all 120 rows, 50 + 50 + 20.
    EXPECT_TRUE(portions(kOther, searchId(0)).empty());
    EXPECT_EQ(portions(kSeance, searchId(0)), (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_TRUE(portions(kSeance, searchId(0)).empty()) << "a complete result is gone";
}

TEST_F(SearchResultStoreTest, ASeanceKeepsItsNewestResultsForTenMinutesAndNoneOnceItEnds) {
    for (int n = 0; n < 17; ++n) {
        store->put(kSeance, searchId(n), entries(1));
        now += std::chrono::seconds(1);
    }
    store->put(kOther, searchId(0), entries(1));
    EXPECT_TRUE(portions(kSeance, searchId(0)).empty()) << "the oldest of seventeen is dropped";
    EXPECT_EQ(portions(kSeance, searchId(1)).size(), 1u);

    // The clock goes from 17 s to 615 s. Result 2, put at 2 s, is 613 s old and past the 600 s
    // bound; result 16, put at 16 s, is 599 s old and still there.
    now += std::chrono::minutes(10) - std::chrono::seconds(2);
    EXPECT_TRUE(portions(kSeance, searchId(2)).empty()) << "dropped past ten minutes";
    EXPECT_EQ(portions(kSeance, searchId(16)).size(), 1u);

    store->forgetSeance(kOther);
    EXPECT_TRUE(portions(kOther, searchId(0)).empty());
}

}  // namespace
