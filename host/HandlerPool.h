// The handler threads of the front.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvhost::front {

// The handler threads. Each holds a reference to the front's state while it
// runs, so that a handler that stop() gave up waiting for finds the state
// alive when it returns, and the state goes with the last of them.
class HandlerPool {
public:
    using Task = std::function<void()>;

    ~HandlerPool() { stop(false); }

    void start(unsigned count, const std::shared_ptr<void>& keep) {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this, keep] { run(); });
    }

    // Queues a task; false, the task dropped, once the pool has stopped.
    bool post(Task task) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return true;
    }

    // No further task starts and queued ones are dropped. With `wait` the
    // threads are joined; otherwise they end on their own once their task
    // returns.
    void stop(bool wait) {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(tasks_);
        }
        wake_.notify_all();
        dropped.clear();
        for (std::thread& t : threads_) {
            if (!t.joinable()) continue;
            if (wait) t.join();
            else t.detach();
        }
        threads_.clear();
    }

private:
    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;  // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    std::vector<std::thread> threads_;
};

}  // namespace zorvhost::front
