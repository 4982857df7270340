// The worker thread of a file-mode connection.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "entry/LocalRequestJob.h"

namespace zorvcore {

// The worker thread: one unbounded queue under a mutex and two condition
// variables; each job is marked done whatever way it ends. The queue's
// nodes belong to the callers, who wait until their job is done.
class ConnectionWorkerThread {
public:
    enum State : std::uint32_t { kCreated = 0, kRunning = 1, kStopped = 2 };

    ConnectionWorkerThread();
    ~ConnectionWorkerThread();
    ConnectionWorkerThread(const ConnectionWorkerThread&) = delete;
    ConnectionWorkerThread& operator=(const ConnectionWorkerThread&) = delete;

    // Runs the job on the worker and waits for it; a stopped worker refuses
    // it with 503.
    void submit(LocalRequestJob& job);
    // Lets the jobs queued so far run, then ends and joins the thread.
    void stop();
    std::uint32_t state() const { return state_.load(); }

private:
    struct QueueNode {
        LocalRequestJob* job = nullptr;  // null: the stop marker
        bool done = false;               // guarded by mutex_
        std::condition_variable finished;
        QueueNode* next = nullptr;
    };
    void run();
    // Appends a node; false for a job once the worker is stopped.
    bool enqueue(QueueNode& node);

    std::atomic<std::uint32_t> state_{kCreated};
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    QueueNode* head_ = nullptr;
    QueueNode* tail_ = nullptr;
    std::uint32_t count_ = 0;
    const std::uint32_t capacity_ = 0xFFFFFFFFu;
    QueueNode stopMarker_;
    std::thread thread_;
};

}  // namespace zorvcore
