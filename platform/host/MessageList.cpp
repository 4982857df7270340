// The message list of a seance: the user messages kept for its client, a
// value the seance's settings storage keeps (kind "messageList").
#include <mutex>
#include <string>
#include <vector>

#include "PlatformServices.h"
#include "core/Value.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Stored form: the count of messages, then each text's UTF-8 bytes prefixed
// by their length; numbers are 4 bytes little-endian.
void putNumber(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

bool takeNumber(std::string_view& in, std::uint32_t& value) {
    if (in.size() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

class MessageList final : public core::Counted<IMessageList, core::IStorableValue> {
public:
    void append(IUserMessage* message) override {
        if (!message) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "message != nullptr");
        ComPtr<IUserMessage> held(message);
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(held));
    }
    std::uint32_t count() override {
        std::lock_guard lock(mutex_);
        return static_cast<std::uint32_t>(messages_.size());
    }
    // Null beyond the end.
    ComPtr<IUserMessage> at(std::uint32_t index) override {
        std::lock_guard lock(mutex_);
        return index < messages_.size() ? messages_[index] : nullptr;
    }

    std::string storageKind() override { return kMessageListKind; }
    NString serialize() override {
        std::vector<ComPtr<IUserMessage>> messages;
        {
            std::lock_guard lock(mutex_);
            messages = messages_;
        }
        std::string out;
        putNumber(out, static_cast<std::uint32_t>(messages.size()));
        for (const ComPtr<IUserMessage>& message : messages) {
            const std::string text = message->text().toUtf8();
            putNumber(out, static_cast<std::uint32_t>(text.size()));
            out += text;
        }
        return NString(std::move(out));
    }

private:
    std::mutex mutex_;
    std::vector<ComPtr<IUserMessage>> messages_;
};

}  // namespace

core::Result createMessageList(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<MessageList>(outer, iid, out);
}

// Null unless the data is exactly a stored list: every length within the
// data, nothing left over.
ComPtr<core::IUnknown> readStoredMessageList(std::string_view data) {
    std::uint32_t count = 0;
    if (!takeNumber(data, count) || count > data.size() / 4) return nullptr;
    const ComPtr<MessageList> list = core::makeObject<MessageList, MessageList>();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!takeNumber(data, size) || size > data.size()) return nullptr;
        list->append(createUserMessage(WString::fromUtf8(data.substr(0, size))).get());
        data.remove_prefix(size);
    }
    if (!data.empty()) return nullptr;
    return ComPtr<core::IUnknown>(static_cast<IMessageList*>(list.get()));
}

}  // namespace host
