// The text-stream object: opened over a byte stream in an encoding, it
// writes wide text there from the stream's position. The stand-in knows
// UTF-8 alone. Text is converted and written a block at a time, so a long
// text never stands whole in memory twice; a surrogate pair split between
// two writes is joined, and an unpaired surrogate becomes U+FFFD.
#include <algorithm>
#include <string>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Files.h"

namespace host {

namespace {

// UTF-16 code units converted at a time.
constexpr std::size_t kBlockUnits = 8192;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

class TextStream final : public core::Counted<ITextStreamFactory, ITextStreamWriter> {
public:
    // The byte-order-mark flag changes nothing: UTF-8 is written without one.
    void openWriter(core::IRandomAccessStream* stream, std::string_view encoding, bool) override {
        if (!stream) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "stream != nullptr");
        if (core::compareNoCase(encoding, kUtf8EncodingName) != 0)
            throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "encoding == \"utf-8\"");
        if (stream_) close();
        stream_ = ComPtr<core::IRandomAccessStream>(stream);
    }

    void write(std::u16string_view text) override {
        requireOpen(__LINE__);
        if (text.empty()) return;
        if (pending_) {
            const char16_t high = pending_;
            pending_ = 0;
            if (isLowSurrogate(text.front())) {
                emit(std::u16string_view(std::u16string{high, text.front()}));
                text.remove_prefix(1);
            } else {
                emit(std::u16string_view(&high, 1));
            }
        }
        if (!text.empty() && isHighSurrogate(text.back())) {
            pending_ = text.back();  // its low half may begin the next write
            text.remove_suffix(1);
        }
        while (!text.empty()) {
            std::size_t length = std::min(text.size(), kBlockUnits);
            if (length < text.size() && isHighSurrogate(text[length - 1])) ++length;  // the pair stays in one block
            emit(text.substr(0, length));
            text.remove_prefix(length);
        }
    }

    void close() override {
        requireOpen(__LINE__);
        if (pending_) {
            const char16_t high = pending_;
            pending_ = 0;
            emit(std::u16string_view(&high, 1));
        }
        stream_->flush();
        stream_.reset();
    }

private:
    void requireOpen(int line) const {
        if (!stream_) throw core::IllegalStateException(kPlatformModuleName, line, __FILE__, "the writer is open");
    }

    void emit(std::u16string_view text) {
        if (text.empty()) return;
        const std::string bytes = WString(text).toUtf8();
        stream_->write(bytes.data(), bytes.size());
    }

    ComPtr<core::IRandomAccessStream> stream_;
    char16_t pending_ = 0;  // a high surrogate that ended the last write
};

}  // namespace

core::Result createTextStream(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<TextStream>(outer, iid, out);
}

}  // namespace host
