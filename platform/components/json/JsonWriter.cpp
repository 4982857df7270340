// The JSON component's writer: compact UTF-8 JSON into an output stream,
// kept in a buffer of the settings' size between writes. Strings are escaped
// as RFC 8259 asks (quotation mark, reverse solidus, control characters),
// and U+2028 and U+2029 as well so that the text is also valid JavaScript;
// an unpaired surrogate becomes U+FFFD. Writing a value where none may
// stand (a second top-level value, a value without a property name in an
// object) is a caller's fault: core::IllegalStateException.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "JsonClasses.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "coreqx/PlatformTexts.h"
#include "host/Login.h"

namespace json {

namespace {

constexpr const char* kModule = "JsonComponent";

void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendQuoted(std::string& out, std::u16string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x2028 || c == 0x2029) {
                    out += "\\u";
                    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
                } else {
                    appendCodePoint(out, c);
                }
        }
    }
    out += '"';
}

class JsonWriter final : public core::Counted<IJsonWriter> {
public:
    void open(core::IOutputStream* body, const WString& charset, const JsonWriterSettings& settings) override {
        if (!body) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "body != nullptr");
        if (!charset.trimmed().equalsNoCase(u"utf-8"))
            throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "charset is UTF-8");
        body_ = core::ComPtr<core::IOutputStream>(body);
        bufferSize_ = settings.bufferSize == 0 ? 1 : settings.bufferSize;
        buffer_.clear();
        stack_.clear();
        state_ = State::Empty;
    }

    void startObject() override { open('{', Container::Object); }
    void endObject() override { close('}', Container::Object); }
    void startArray() override { open('[', Container::Array); }
    void endArray() override { close(']', Container::Array); }

    void propertyName(const WString& name) override {
        if (stack_.empty() || stack_.back().kind != Container::Object || stack_.back().nameGiven) misuse("propertyName");
        if (stack_.back().count++ > 0) buffer_ += ',';
        appendQuoted(buffer_, name);
        buffer_ += ':';
        stack_.back().nameGiven = true;
        spill();
    }

    void stringValue(const WString& value) override {
        beginValue("stringValue");
        appendQuoted(buffer_, value);
        spill();
    }

    void numberValue(double value) override {
        if (!std::isfinite(value)) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "number is finite");
        beginValue("numberValue");
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, value);
        buffer_.append(text, error == std::errc() ? end : text);
        spill();
    }

    void booleanValue(bool value) override {
        beginValue("booleanValue");
        buffer_ += value ? "true" : "false";
        spill();
    }

    // Ends what is open (a property name still waiting gets null), writes
    // the buffer out and flushes the stream; the writer is finished then.
    void close() override {
        if (state_ == State::Closed || !body_) return;
        while (!stack_.empty()) {
            if (stack_.back().nameGiven) {
                buffer_ += "null";
                stack_.back().nameGiven = false;
            }
            buffer_ += stack_.back().kind == Container::Object ? '}' : ']';
            stack_.pop_back();
        }
        state_ = State::Closed;
        flush();
    }

    void flush() override {
        if (!body_) return;
        if (!buffer_.empty()) {
            body_->write(buffer_.data(), buffer_.size());
            buffer_.clear();
        }
        body_->flush();
    }

private:
    enum class Container { Object, Array };
    enum class State { Empty, Writing, Done, Closed };  // Done: the top-level value is complete
    struct Level {
        Container kind;
        std::size_t count = 0;
        bool nameGiven = false;
    };

    [[noreturn]] void misuse(const char* operation) const {
        throw core::IllegalStateException(kModule, __LINE__, __FILE__, operation);
    }

    // Places a value: at the top once, in an array, or after a property name.
    void beginValue(const char* operation) {
        if (!body_ || state_ == State::Done || state_ == State::Closed) misuse(operation);
        if (stack_.empty()) {
            state_ = State::Done;
            return;
        }
        Level& level = stack_.back();
        if (level.kind == Container::Object) {
            if (!level.nameGiven) misuse(operation);
            level.nameGiven = false;
        } else if (level.count++ > 0) {
            buffer_ += ',';
        }
    }

    void open(char mark, Container kind) {
        beginValue(kind == Container::Object ? "startObject" : "startArray");
        state_ = State::Writing;
        stack_.push_back(Level{kind});
        buffer_ += mark;
        spill();
    }

    void close(char mark, Container kind) {
        if (stack_.empty() || stack_.back().kind != kind || stack_.back().nameGiven)
            misuse(kind == Container::Object ? "endObject" : "endArray");
        stack_.pop_back();
        buffer_ += mark;
        if (stack_.empty()) state_ = State::Done;
        spill();
    }

    // Writes the buffer out once it holds the settings' buffer size.
    void spill() {
        if (buffer_.size() < bufferSize_) return;
        body_->write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    core::ComPtr<core::IOutputStream> body_;
    std::size_t bufferSize_ = 256;
    std::string buffer_;
    std::vector<Level> stack_;
    State state_ = State::Empty;
};

}  // namespace

core::Result createJsonWriter(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<JsonWriter>(outer, iid, out);
}

}  // namespace json
