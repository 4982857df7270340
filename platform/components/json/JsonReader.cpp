// The JSON component's token reader. The whole text (bounded by the text
// reader) is parsed at open with nlohmann's SAX parser into a list of
// tokens; read() then walks the list. Malformed text, ill-formed UTF-8 and
// nesting deeper than kMaxNestingDepth raise JSONReaderException at open,
// before any token is given out. A text of white space only has no tokens.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "JsonClasses.h"
#include "JsonText.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "coreqx/PlatformTexts.h"
#include "host/Login.h"

namespace json {

namespace {

constexpr const char* kModule = "JsonComponent";

struct Token {
    JsonTokenType type;
    std::string text;  // UTF-8: the property name, or the string, number or boolean text
};

// Collects the tokens of a text; stops at the first fault and keeps its text.
class TokenCollector final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TokenCollector(std::vector<Token>& tokens) : tokens_(tokens) {}

    bool null() override { return add(kTokenNull, {}); }
    bool boolean(bool value) override { return add(kTokenBoolean, value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return add(kTokenNumber, std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(kTokenNumber, std::to_string(value)); }
    // The number as the text wrote it.
    bool number_float(number_float_t, const string_t& text) override { return add(kTokenNumber, text); }
    bool string(string_t& value) override { return add(kTokenString, std::move(value)); }
    bool binary(binary_t&) override { return add(kTokenNull, {}); }  // JSON text has no binary values
    bool key(string_t& name) override { return add(kTokenPropertyName, std::move(name)); }
    bool start_object(std::size_t) override { return open(kTokenStartObject); }
    bool end_object() override { return close(kTokenEndObject); }
    bool start_array(std::size_t) override { return open(kTokenStartArray); }
    bool end_array() override { return close(kTokenEndArray); }

    // The parser's own text may quote part of the input: only the position is kept.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
        if (fault_.empty())
            fault_ = core::substitute(core::platformText("IDS_JSON_MALFORMED", u"The JSON text is not valid at byte %s"),
                                      {core::toWString(static_cast<std::uint64_t>(position))});
        return false;
    }

    const WString& fault() const { return fault_; }

private:
    bool add(JsonTokenType type, std::string text) {
        tokens_.push_back(Token{type, std::move(text)});
        return true;
    }
    bool open(JsonTokenType type) {
        if (++depth_ > kMaxNestingDepth) {
            fault_ = core::substitute(
                core::platformText("IDS_JSON_TOO_DEEP", u"The JSON text nests objects and arrays deeper than %s levels"),
                {core::toWString(static_cast<std::uint64_t>(kMaxNestingDepth))});
            return false;
        }
        return add(type, {});
    }
    bool close(JsonTokenType type) {
        --depth_;
        return add(type, {});
    }

    std::vector<Token>& tokens_;
    std::size_t depth_ = 0;
    WString fault_;
};

bool isWhiteSpace(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

class JsonReader final : public core::Counted<IJsonReader> {
public:
    void open(ITextReader* text) override {
        tokens_.clear();
        next_ = 0;
        current_ = kTokenNone;
        const core::ComPtr<ITextSource> source = core::query<ITextSource>(text);
        if (!source) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "text is a JSON text reader");
        if (!source->isOpen()) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "text reader is open");
        const std::string& content = source->text();
        if (isWhiteSpace(content)) return;
        std::vector<Token> tokens;
        TokenCollector collector(tokens);
        const bool parsed = nlohmann::json::sax_parse(content, &collector);
        if (!parsed || !collector.fault().empty())
            throw JSONReaderException(collector.fault().empty()
                                          ? core::platformText("IDS_JSON_MALFORMED_TEXT", u"The JSON text is not valid")
                                          : collector.fault());
        tokens_ = std::move(tokens);
    }

    bool read() override {
        if (next_ >= tokens_.size()) {
            current_ = kTokenEndOfText;
            text_.clear();
            return false;
        }
        const Token& token = tokens_[next_++];
        current_ = token.type;
        text_ = WString::fromUtf8(token.text);
        return true;
    }

    JsonTokenType tokenType() override { return current_; }

    WString propertyName() override { return current_ == kTokenPropertyName ? text_ : WString(); }

    WString stringValue() override {
        return current_ == kTokenString || current_ == kTokenNumber || current_ == kTokenBoolean ? text_ : WString();
    }

private:
    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    JsonTokenType current_ = kTokenNone;
    WString text_;
};

}  // namespace

core::Result createJsonReader(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<JsonReader>(outer, iid, out);
}

}  // namespace json
