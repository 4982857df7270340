// The user-message service: the messages raised on each thread while a call
// runs, waiting to be moved into the seance's message list, and the count
// of messages a thread's client still has to fetch.
#include <deque>
#include <mutex>

#include "PerThread.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class UserMessage final : public core::Counted<IUserMessage> {
public:
    explicit UserMessage(const WString& text) : text_(text) {}
    // The text is complete when the message is made.
    void prepare() override {}
    WString text() override { return text_; }

private:
    const WString text_;
};

struct ThreadMessages {
    std::deque<ComPtr<IUserMessage>> queue;
    std::uint32_t pendingCount = 0;
};

class UserMessageService final : public core::Counted<IUserMessageService> {
public:
    bool getPending() override {
        const ThreadMessages* messages = messages_.find();
        return messages && !messages->queue.empty();
    }

    // The oldest message first.
    ComPtr<IUserMessage> nextMessage() override {
        ThreadMessages* messages = messages_.find();
        if (!messages || messages->queue.empty()) return nullptr;
        ComPtr<IUserMessage> message = std::move(messages->queue.front());
        messages->queue.pop_front();
        return message;
    }

    void addMessage(const WString& text) override { messages_.get().queue.push_back(createUserMessage(text)); }

    void setPendingCount(std::uint32_t count) override {
        if (count || messages_.find()) messages_.get().pendingCount = count;
    }
    std::uint32_t pendingCount() override {
        const ThreadMessages* messages = messages_.find();
        return messages ? messages->pendingCount : 0;
    }

    void resetMessages() override { messages_.clear(); }

private:
    PerThread<ThreadMessages> messages_;
};

}  // namespace

ComPtr<IUserMessage> createUserMessage(const WString& text) { return core::makeObject<UserMessage, IUserMessage>(text); }

ComPtr<IUserMessageService> createUserMessageService() {
    return core::makeObject<UserMessageService, IUserMessageService>();
}

}  // namespace host
