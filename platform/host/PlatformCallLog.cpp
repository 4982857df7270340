// The log of the calls that the demo platform's services only record.
#include <deque>
#include <mutex>

#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Keeps the latest recorded calls in a bounded queue under one mutex; recordPlatformCall reaches
// the log through a process's services.
class PlatformCallLog final : public core::Counted<IPlatformCallReports> {
public:
    void record(std::string call) override {
        std::lock_guard lock(mutex_);
        // At the limit the oldest call makes room before the new one is added.
        if (calls_.size() == kKeptPlatformCalls) calls_.pop_front();
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> recordedCalls() override {
        std::lock_guard lock(mutex_);
        return {calls_.begin(), calls_.end()};
    }
    void clearRecordedCalls() override {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<std::string> calls_;  // guarded by mutex_
};

}  // namespace

ComPtr<IPlatformCallReports> createPlatformCallLog() { return core::makeObject<PlatformCallLog, IPlatformCallReports>(); }

void recordPlatformCall(core::RODE_Process* process, std::string call) {
    // Without a process, or with one that offers no log, the call is dropped silently.
    if (auto* log = process ? process->queryService<IPlatformCallReports>() : nullptr) log->record(std::move(call));
}

}  // namespace host
