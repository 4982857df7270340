// The request-notification service: counts the requests that started,
// finished and were cancelled.
#include <atomic>

#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Counts request events in three separate atomic counters, so that calls from several threads lose
// no increment and need no lock. Each report loads a single counter: values read one after another
// are no joint snapshot, and nothing here ties a finish or a cancellation to an earlier start.
class RequestNotificationService final
    : public core::Counted<IRequestNotificationService, IRequestNotificationReports> {
public:
    void requestStarted() override { ++started_; }
    void requestFinished() override { ++finished_; }
    void requestCancelled() override { ++cancelled_; }

    std::uint64_t startedCount() override { return started_.load(); }
    std::uint64_t finishedCount() override { return finished_.load(); }
    std::uint64_t cancelledCount() override { return cancelled_.load(); }

private:
    std::atomic<std::uint64_t> started_{0}, finished_{0}, cancelled_{0};
};

}  // namespace

ComPtr<IRequestNotificationService> createRequestNotificationService() {
    return core::makeObject<RequestNotificationService, IRequestNotificationService>();
}

}  // namespace host
