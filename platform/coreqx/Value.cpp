// Values of the platform: numbers, texts and binary data, each storable as
// its kind and serialised form, and the registry of kinds that makes a
// stored value again.
#include "core/Value.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "StreamPosition.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "tova/tova.h"

namespace core {

namespace {

constexpr const char* kModule = "coreqx";
// Binary data up to this size stays in memory; beyond it, in a temporary file.
constexpr std::uint64_t kMemoryLimit = 1024 * 1024;
constexpr std::size_t kCopyChunk = 64 * 1024;

// The number a whole text spells (blanks around it allowed); false when the
// text holds anything else.
bool wholeNumber(std::u16string_view text, Numeric& out) {
    std::size_t consumed = 0;
    const Numeric number = Numeric::fromString(text, &consumed);
    if (consumed == 0) return false;
    for (std::size_t i = consumed; i < text.size(); ++i)
        if (!isSpace(text[i])) return false;
    out = number;
    return true;
}

class NumberValue final : public Counted<IValue, IStorableValue> {
public:
    explicit NumberValue(const Numeric& value) : value_(value) {}
    Numeric getNumber() override { return value_; }
    WString getTextValue() override { return WString::fromAscii(value_.toString()); }
    std::string storageKind() override { return "number"; }
    NString serialize() override { return NString(value_.toString()); }

private:
    Numeric value_;
};

class TextValue final : public Counted<IValue, IStorableValue> {
public:
    explicit TextValue(const WString& value) : value_(value) {}
    Numeric getNumber() override {
        Numeric number;
        return wholeNumber(value_, number) ? number : Numeric();
    }
    WString getTextValue() override { return value_; }
    std::string storageKind() override { return "text"; }
    NString serialize() override { return value_.toNString(); }

private:
    WString value_;
};

// Binary data, immutable once made: the bytes in a memory stream, or in a
// temporary file beyond the memory limit. Readers share the store and keep
// positions of their own; the mutex makes each seek-and-read one step.
class BinaryValue final : public Counted<IBinaryDataValue, IStorableValue> {
public:
    BinaryValue() : store_(create_memory_stream()) {}

    void append(const void* data, std::size_t size) {
        if (!size) return;
        if (!inFile_ && size_ + size > kMemoryLimit) moveToFile();
        store_->seek(size_);
        store_->write(data, size);
        size_ += size;
    }

    ComPtr<IRandomAccessStream> getStream() override;
    std::uint64_t size() override { return size_; }
    std::string storageKind() override { return "binary"; }
    NString serialize() override {
        NString bytes;
        bytes.resize(static_cast<std::size_t>(size_));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t n = readAt(done, bytes.data() + done, bytes.size() - done);
            if (!n) break;
            done += n;
        }
        bytes.resize(done);
        return bytes;
    }

    std::size_t readAt(std::uint64_t position, void* buffer, std::size_t size) {
        if (position >= size_) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - position));
        std::lock_guard lock(mutex_);
        store_->seek(position);
        return store_->read(buffer, n);
    }

private:
    void moveToFile() {
        ComPtr<IRandomAccessStream> file = create_temp_file();
        store_->seek(0);
        std::string chunk(kCopyChunk, '\0');
        while (const std::size_t n = store_->read(chunk.data(), chunk.size())) file->write(chunk.data(), n);
        store_ = std::move(file);
        inFile_ = true;
    }

    std::mutex mutex_;
    ComPtr<IRandomAccessStream> store_;
    std::uint64_t size_ = 0;
    bool inFile_ = false;
};

[[noreturn]] void readOnly(int line) {
    throw IllegalStateException(kModule, line, __FILE__, "a binary value's stream is read-only");
}

// A reader of a binary value from its start; keeps the value alive.
class BinaryReader final : public PositionedStream<IRandomAccessStream, IInputStream> {
public:
    explicit BinaryReader(BinaryValue* value) : value_(value) {}

    std::size_t read(void* buffer, std::size_t size) override {
        std::lock_guard lock(mutex_);
        const std::size_t n = value_->readAt(position_, buffer, size);
        position_ += n;
        return n;
    }
    void write(const void*, std::size_t) override { readOnly(__LINE__); }
    void flush() override {}
    std::uint64_t size() const override { return value_->size(); }
    void truncate(std::uint64_t) override { readOnly(__LINE__); }

private:
    ComPtr<BinaryValue> value_;
};

ComPtr<IRandomAccessStream> BinaryValue::getStream() { return makeObject<BinaryReader, IRandomAccessStream>(this); }

// A text kept in storage must be UTF-8 as written; anything else is not a text value.
bool isUtf8(std::string_view data) { return WString::fromUtf8(data).toUtf8() == data; }

struct KindRegistry {
    std::shared_mutex mutex;
    std::map<std::string, ValueReader, std::less<>> readers;
};

// Never destroyed: stored values may be read while other libraries' statics go away.
KindRegistry& kinds() {
    static KindRegistry* registry = [] {
        auto* r = new KindRegistry;
        r->readers["number"] = [](std::string_view data) -> ComPtr<IUnknown> {
            Numeric number;
            if (data.empty() || !isUtf8(data) || !wholeNumber(WString::fromUtf8(data), number)) return nullptr;
            return create_number_value(number);
        };
        r->readers["text"] = [](std::string_view data) -> ComPtr<IUnknown> {
            if (!isUtf8(data)) return nullptr;
            return create_text_value(WString::fromUtf8(data));
        };
        r->readers["binary"] = [](std::string_view data) -> ComPtr<IUnknown> { return create_binary_data_value(data); };
        return r;
    }();
    return *registry;
}

}  // namespace

ComPtr<IValue> create_number_value(const Numeric& value) { return makeObject<NumberValue, IValue>(value); }

ComPtr<IValue> create_text_value(const WString& value) { return makeObject<TextValue, IValue>(value); }

// Copies from the stream's start; the stream's own position is kept.
ComPtr<IBinaryDataValue> create_binary_data_val_ex(IRandomAccessStream* stream) {
    if (!stream) throw IllegalArgumentException(kModule, __LINE__, __FILE__, "stream != nullptr");
    const ComPtr<BinaryValue> value = makeObject<BinaryValue, BinaryValue>();
    const std::uint64_t at = stream->position();
    stream->seek(0);
    std::string chunk(kCopyChunk, '\0');
    while (const std::size_t n = stream->read(chunk.data(), chunk.size())) value->append(chunk.data(), n);
    stream->seek(at);
    return ComPtr<IBinaryDataValue>(value.get());
}

ComPtr<IBinaryDataValue> create_binary_data_value(std::string_view bytes) {
    const ComPtr<BinaryValue> value = makeObject<BinaryValue, BinaryValue>();
    value->append(bytes.data(), bytes.size());
    return ComPtr<IBinaryDataValue>(value.get());
}

// A later registration of a kind replaces the earlier one.
void register_value_kind(const std::string& kind, ValueReader reader) {
    KindRegistry& registry = kinds();
    std::unique_lock lock(registry.mutex);
    if (reader) registry.readers[kind] = std::move(reader);
    else registry.readers.erase(kind);
}

// A reader that fails in any way gives null, as malformed data does.
ComPtr<IUnknown> read_stored_value(std::string_view kind, std::string_view data) {
    ValueReader reader;
    {
        KindRegistry& registry = kinds();
        std::shared_lock lock(registry.mutex);
        const auto it = registry.readers.find(kind);
        if (it == registry.readers.end()) return nullptr;
        reader = it->second;
    }
    try {
        return reader(data);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace core
