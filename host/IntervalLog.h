// Counts events of one kind and lets a log record of them out at most once
// per interval: a flood (connections refused at a cap, accepts failing for
// want of descriptors) costs a line per interval, never a line per event.
// Not thread-safe: its owner guards it.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

namespace zorvhost::front {

class IntervalLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit IntervalLog(Clock::duration interval) : interval_(interval) {}

    // Counts one event at `now`: the events since the last record, this one
    // included, when a record is due; 0 while the interval runs.
    std::uint64_t count(Clock::time_point now) {
        ++pending_;
        if (logged_ && now - *logged_ < interval_) return 0;
        logged_ = now;
        const std::uint64_t events = pending_;
        pending_ = 0;
        return events;
    }

private:
    const Clock::duration interval_;
    std::optional<Clock::time_point> logged_;
    std::uint64_t pending_ = 0;
};

}  // namespace zorvhost::front
