// Writes of one seance's settings that a thread made through a connection
// and that are not committed yet. A request's writes are committed
// together, in one transaction: when its thread lets the seance go or takes
// another, before a transaction of the connection, before the seance closes,
// when its request job ends (the platform's job tracker), when the thread
// waits for the process's commits to be on disk (so before an answer leaves
// the host), and when the connection goes away. Until then the writing thread
// reads them back; other threads read what is committed.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "SettingsStorage.h"

namespace backend {

class PendingSettingsWrites {
public:
    PendingSettingsWrites(FileInfoBaseConnection* connection, const Guid& seance);

    const Guid& seance() const { return seance_; }
    void add(SettingsWrite write);
    // What the pending writes leave under the name (settingAfter).
    std::optional<std::optional<SeanceCache::Setting>> lookup(std::string_view name);
    // Commits what is pending. A failure is logged, the writes are dropped,
    // and failing() answers true for a while (until a later commit of pending
    // writes succeeds, for a second at most).
    void flush() noexcept;

    // A list known to the process (for connectionGone) until it is released.
    static std::shared_ptr<PendingSettingsWrites> make(FileInfoBaseConnection* connection, const Guid& seance);
    static void release(const std::shared_ptr<PendingSettingsWrites>& list);
    // Whether a commit of pending writes failed a moment ago: every wait for
    // the disk then reports "not stored" (until one succeeds again, for a
    // second at most), so that the request whose writes were lost is not
    // answered as stored, whichever thread waits for it.
    static bool failing() noexcept;
    // The connection goes away: its lists are committed and released.
    static void connectionGone(FileInfoBaseConnection* connection) noexcept;

private:
    std::mutex mutex_;
    FileInfoBaseConnection* connection_;  // guarded by mutex_; null once the connection went away
    const Guid seance_;
    std::vector<SettingsWrite> writes_;  // guarded by mutex_
};

}  // namespace backend
