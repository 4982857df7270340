// The found entries of large searches, per seance: at most kMostPerSeance
// results a seance (its oldest dropped), each kept at most kLongestKept
// after it was put, handed out kRowsPerFetch rows a fetch until the last
// ones, which end it. An entry's identifier is its row's number.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/ObjectLists.h"

namespace host {

namespace {

constexpr std::size_t kMostPerSeance = 16;
// A result of exactly this age is already dropped, as dropExpired compares with >=.
constexpr std::chrono::minutes kLongestKept{10};
constexpr std::size_t kRowsPerFetch = 50;

// Results are keyed by seance and search together, so a search identifier is found only under the
// seance it was put for. The public methods take the mutex themselves.
class SearchResultStore final : public core::Counted<ISearchResultStore> {
public:
    explicit SearchResultStore(SearchResultClock clock) : clock_(std::move(clock)) {}

    void put(const Guid& seanceId, const Guid& searchId, FoundEntries entries) override {
        const auto now = clock_();
        std::lock_guard lock(mutex_);
        // Expired results and an earlier one of the same search go first, so that neither counts
        // towards the limit and pushes out a live result.
        dropExpired(now);
        results_.erase(Key{seanceId, searchId});
        std::size_t kept = 0;
        auto oldest = results_.end();
        // The map is ordered by seance first, so the results of one seance lie side by side and
        // the walk ends at the first key of another.
        for (auto it = results_.lower_bound(Key{seanceId, Guid()}); it != results_.end() && it->first.first == seanceId;
             ++it) {
            ++kept;
            if (oldest == results_.end() || it->second.put < oldest->second.put) oldest = it;
        }
        // With 16 kept, the one put earliest goes, which leaves 15 and room for the new one.
        if (kept >= kMostPerSeance) results_.erase(oldest);
        results_.emplace(Key{seanceId, searchId}, Result{std::move(entries), 0, now});
    }

    bool fetch(const Guid& seanceId, const ObjectListSearchFetchRequest& request,
               ObjectListSearchAnswer& answer) override {
        std::lock_guard lock(mutex_);
        dropExpired(clock_());
        const auto it = results_.find(Key{seanceId, request.searchId});
        // Unknown, expired, discarded and fully fetched searches look alike here: false, with the
        // answer untouched.
        if (it == results_.end()) return false;
        Result& result = it->second;
        // With 120 entries the fetches give 50, 50 and 20 rows, and the third is complete. With
        // exactly 100 the second is already complete; an empty result completes on its first fetch
        // with no rows.
        const std::size_t end = std::min(result.entries.size(), result.next + kRowsPerFetch);
        answer.rows.clear();
        for (std::size_t i = result.next; i < end; ++i) answer.rows.push_back(result.entries[i].id);
        result.next = end;
        answer.complete = end == result.entries.size();
        // Has to come last: `result` refers into the map and is gone after the erase. Fetching
        // does not renew the time of a result that stays.
        if (answer.complete) results_.erase(it);
        return true;
    }

    void discard(const Guid& seanceId, const ObjectListSearchFetchRequest& request) override {
        std::lock_guard lock(mutex_);
        results_.erase(Key{seanceId, request.searchId});
    }

    void forgetSeance(const Guid& seanceId) override {
        std::lock_guard lock(mutex_);
        std::erase_if(results_, [&](const auto& entry) { return entry.first.first == seanceId; });
    }

private:
    using Key = std::pair<Guid, Guid>;  // seance, search
    struct Result {
        FoundEntries entries;
        std::size_t next = 0;  // the first entry not handed out yet
        std::chrono::steady_clock::time_point put;
    };

    // The caller holds mutex_.
    void dropExpired(std::chrono::steady_clock::time_point now) {
        std::erase_if(results_, [&](const auto& entry) { return now - entry.second.put >= kLongestKept; });
    }

    // put calls it before taking the mutex, so it has to bear calls from several threads at once.
    const SearchResultClock clock_;
    std::mutex mutex_;
    std::map<Key, Result> results_;  // guarded by mutex_
};

}  // namespace

ComPtr<ISearchResultStore> createSearchResultStore(SearchResultClock clock) {
    // The steady clock does not jump when the system time is set, so the age of a result stays
    // true.
    if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
    return core::makeObject<SearchResultStore, ISearchResultStore>(std::move(clock));
}

}  // namespace host
