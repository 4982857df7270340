#include "entry/ConnectionWorkerThread.h"

#include "errors/PontrelException.h"
#include "module/ZorvModule.h"

namespace zorvcore {

ConnectionWorkerThread::ConnectionWorkerThread() : thread_([this] { run(); }) {}

ConnectionWorkerThread::~ConnectionWorkerThread() { stop(); }

void ConnectionWorkerThread::run() {
    std::uint32_t expected = kCreated;
    state_.compare_exchange_strong(expected, kRunning);
    // The queue is served until the stop marker, also when the worker was
    // stopped before this body ran, so that no queued job is left waiting.
    for (;;) {
        QueueNode* node = nullptr;
        {
            std::unique_lock lock(mutex_);
            notEmpty_.wait(lock, [this] { return head_ != nullptr; });
            node = head_;
            head_ = node->next;
            if (!head_) tail_ = nullptr;
            --count_;
            notFull_.notify_one();
        }
        if (!node->job) return;
        runLocalRequestJob(*node->job);
        // Told under the lock: the caller's node lives until the caller sees it done.
        std::lock_guard lock(mutex_);
        node->done = true;
        node->finished.notify_one();
    }
}

bool ConnectionWorkerThread::enqueue(QueueNode& node) {
    // Under the queue's lock, so that a refused job and the stop marker are
    // ordered: a job accepted here is always ahead of the marker.
    std::unique_lock lock(mutex_);
    if (node.job && state_.load() >= kStopped) return false;
    notFull_.wait(lock, [this] { return capacity_ == 0xFFFFFFFFu || count_ < capacity_; });
    node.next = nullptr;
    if (tail_)
        tail_->next = &node;
    else
        head_ = &node;
    tail_ = &node;
    ++count_;
    notEmpty_.notify_one();
    return true;
}

void ConnectionWorkerThread::submit(LocalRequestJob& job) {
    QueueNode node;
    node.job = &job;
    if (!enqueue(node)) {
        auto http = core::query<host::IHttpRequest>(job.request.get());
        if (!http) throwAssertionFailure("request offers IHttpRequest");
        throw PontrelException(PontrelException::kServiceUnavailable, http.get());
    }
    std::unique_lock lock(mutex_);
    node.finished.wait(lock, [&node] { return node.done; });
}

void ConnectionWorkerThread::stop() {
    bool marker = false;
    {
        std::unique_lock lock(mutex_);
        marker = state_.exchange(kStopped) != kStopped;
    }
    if (marker) enqueue(stopMarker_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace zorvcore
