// The JSON component a login reads its body and writes its answers with:
// the text reader's charsets and bounds, the token reader's tokens and
// faults, and the writer's text read back by nlohmann-json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "host/Login.h"

namespace {

using core::ComPtr;
using core::WString;

// The helpers build the whole chain for each call. For reading, a memory stream feeds a text
// reader, which feeds the token reader; tokensOf and faultOf both go through readerOf. For
// writing, written() runs a callback on a new writer and returns the bytes that reached the
// stream. No reader or writer state passes from one call to the next.
class JsonComponentTest : public ::testing::Test {
protected:
    void SetUp() override { process.registerPlatformServices(); }

    // A token reader over the bytes, the stream positioned after `skipped` bytes.
    ComPtr<json::IJsonReader> readerOf(const std::string& bytes, const WString& charset = u"utf-8",
                                       std::size_t skipped = 0) {
        const ComPtr<core::IRandomAccessStream> stream = core::create_memory_stream();
        core::write_all(stream.get(), bytes);
        // Writing leaves the position behind the bytes, so it has to be set back. A value above 0
        // checks that reading begins at the position and not at the start of the stream.
        stream->seek(skipped);
        const auto text = process.createObject<json::ITextReader>(json::ITextReader::clsid);
        const auto reader = process.createObject<json::IJsonReader>(json::IJsonReader::clsid);
        EXPECT_TRUE(text && reader);
        // The text reader is opened before it is handed on. Only the token reader is returned, so
        // it must itself hold on to whatever it still needs once the local references are gone.
        text->open(stream.get(), charset);
        reader->open(text.get());
        return reader;
    }

    // Every token as "<type>" or "<type>:<text>" (names and values).
    std::vector<std::string> tokensOf(const std::string& bytes, std::size_t skipped = 0) {
        const ComPtr<json::IJsonReader> reader = readerOf(bytes, u"utf-8", skipped);
        std::vector<std::string> tokens;
        while (reader->read()) {
            const json::JsonTokenType type = reader->tokenType();
            // The type goes in as its number, so the name n followed by 12 gives "6:n" and "8:12",
            // while brackets and null give the number alone.
            std::string token = std::to_string(type);
            if (type == json::kTokenPropertyName) token += ":" + reader->propertyName().toUtf8();
            if (type == json::kTokenString || type == json::kTokenNumber || type == json::kTokenBoolean)
                token += ":" + reader->stringValue().toUtf8();
            tokens.push_back(token);
        }
        EXPECT_EQ(reader->tokenType(), json::kTokenEndOfText);
        EXPECT_FALSE(reader->read()) << "the end stays the end";
        return tokens;
    }

    // The description of the JSONReaderException that reading the bytes raises; "(none)" without one.
    std::string faultOf(const std::string& bytes, const WString& charset = u"utf-8") {
        // The reader is built inside the try block, so a fault raised while opening, such as an
        // unknown charset, is caught like one raised by read(). Other exception types pass through
        // and fail the test.
        try {
            const ComPtr<json::IJsonReader> reader = readerOf(bytes, charset);
            // Reads to the end, so that a fault counts wherever it is raised.
            while (reader->read()) {
            }
        } catch (const json::JSONReaderException& e) {
            return e.description().toUtf8();
        }
        return "(none)";
    }

    // What the writer writes for `write`, with the settings' buffer size.
    std::string written(const std::function<void(json::IJsonWriter&)>& write, std::uint32_t bufferSize = 256) {
        const ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();
        // The same object is used through two interfaces: the writer gets the output side, and
        // body stays at hand for reading the text back.
        const auto out = core::query<core::IOutputStream>(body.get());
        const auto writer = process.createObject<json::IJsonWriter>(json::IJsonWriter::clsid);
        EXPECT_TRUE(out && writer);
        json::JsonWriterSettings settings;
        settings.bufferSize = bufferSize;
        writer->open(out.get(), u"UTF-8", settings);
        write(*writer);
        // close() adds the brackets that are still missing, so the flush has to come after it for
        // them to reach the stream.
        writer->close();
        writer->flush();
        body->seek(0);
        return core::read_all(body.get());
    }

    host::HostProcess process;
};

TEST_F(JsonComponentTest, ALoginBodyReadsAsTokens) {
    const std::string body =
        R"({"user": "Ann", "n": 12, "f": -1.50e1, "ok": true, "no": false, "none": null,)"
        R"( "nested": {"cred": "inner", "deep": [1, {"x": "\u0041\n\ud83d\ude00"}]}, "empty": {}, "list": [],)"
        R"( "cred": "", "cred": "c2Vjb25k"})";
    // Type numbers: 2 and 3 start and end an object, 4 and 5 an array, 6 is a name, 7 a string, 8
    // a number, 9 a boolean and 10 null. Numbers keep their spelling (-1.50e1, not -15), and both
    // "cred" members are reported in their order.
    const std::vector<std::string> expected = {
        "2",        "6:user", "7:Ann",  "6:n",      "8:12",   "6:f",       "8:-1.50e1", "6:ok",   "9:true",
        "6:no",     "9:false", "6:none", "10",      "6:nested", "2",       "6:cred",    "7:inner", "6:deep",
        "4",        "8:1",    "2",      "6:x",      "7:A\n\U0001F600",    "3",         "5",      "3",
        "6:empty",  "2",      "3",      "6:list",   "4",      "5",         "6:cred",    "7:",     "6:cred",
        "7:c2Vjb25k", "3",
    };
    EXPECT_EQ(tokensOf(body), expected);

    // The way a login looks for "cred": the first non-empty value after a "cred" name.
    const ComPtr<json::IJsonReader> reader = readerOf(R"({"a": {"b": 1}, "cred": "", "cred": "second"})");
    EXPECT_EQ(reader->tokenType(), json::kTokenNone) << "before the first read";
    WString cred;
    // The first "cred" has an empty value, so the loop goes on and the second one ends it. Because
    // cred.empty() is tested first, nothing is read after the value is found.
    while (cred.empty() && reader->read()) {
        // propertyName() must be empty on tokens that are not names. If it kept the last name, a
        // value could be mistaken for the name itself and the loop would read one token too far.
        EXPECT_TRUE(reader->tokenType() == json::kTokenPropertyName || reader->propertyName().empty());
        if (reader->propertyName() == u"cred" && reader->read()) cred = reader->stringValue();
    }
    EXPECT_EQ(cred, u"second");
}

TEST_F(JsonComponentTest, TextIsReadFromTheStreamsPositionInUtf8) {
    // The first 7 bytes are "garbage", so reading starts at the bracket.
    EXPECT_EQ(tokensOf("garbage[\"x\"]", 7), (std::vector<std::string>{"4", "7:x", "5"}));
    EXPECT_EQ(tokensOf("\xEF\xBB\xBF{\"a\": \"\xC3\xA9\"}"), (std::vector<std::string>{"2", "6:a", "7:\xC3\xA9", "3"}))
        << "a byte-order mark is skipped";
    // Empty text, like the text of blanks alone below, simply ends at once. It does not count as
    // malformed, although JSON itself asks for a value.
    EXPECT_EQ(tokensOf(""), std::vector<std::string>{}) << "no body text: no tokens";
    EXPECT_EQ(tokensOf(" \r\n\t"), std::vector<std::string>{});
    EXPECT_EQ(tokensOf("\"top\""), std::vector<std::string>{"7:top"});

    // Letter case and surrounding blanks in the charset name do not matter.
    for (const WString charset : {u"utf-8", u"UTF-8", u" Utf-8 "}) EXPECT_EQ(faultOf("[]", charset), "(none)");
    // An empty charset is refused as well and does not fall back on UTF-8. The search for
    // "charset" also fails on "(none)", so it proves that an exception was raised.
    for (const WString charset : {u"windows-1251", u"utf-16", u"utf8x", u""}) {
        SCOPED_TRACE(charset.toUtf8());
        EXPECT_NE(faultOf("[]", charset).find("charset"), std::string::npos);
    }
}

TEST_F(JsonComponentTest, MalformedOrUnboundedTextRaisesBeforeAnyToken) {
    // 64 open levels are the most that is accepted; the table below tries 65.
    const std::string deepest = std::string(64, '[') + std::string(64, ']');
    EXPECT_EQ(faultOf(deepest), "(none)");
    // 1048574 letters and two quotes make exactly 1 MiB, the largest text accepted. The last row
    // of the table adds one blank, which is still valid JSON but one byte too many.
    std::string largest = "\"" + std::string(1024 * 1024 - 2, 'a') + "\"";
    EXPECT_EQ(faultOf(largest), "(none)");

    struct Case {
        const char* name;
        std::string text;
        const char* mentioned;
    };
    // The value s3cr3t-value stands in the malformed rows so that the loop can check that
    // descriptions do not repeat the text. The 100000 brackets are never closed, yet the depth has
    // to be reported, so the limit must act before the missing end is noticed. In the UTF-8 row,
    // C3 calls for a continuation byte and 28 is none.
    const Case cases[] = {
        {"cut short", R"({"cred": "s3cr3t-value")", "not valid"},
        {"missing colon", R"({"cred" "s3cr3t-value"})", "not valid"},
        {"trailing comma", R"(["s3cr3t-value",])", "not valid"},
        {"text after the value", R"({"cred": "s3cr3t-value"} x)", "not valid"},
        {"single quotes", R"({'cred': 's3cr3t-value'})", "not valid"},
        {"bare word", R"({"cred": s3cr3t-value})", "not valid"},
        {"control character in a string", "[\"s3cr3t-value\x01\"]", "not valid"},
        {"ill-formed UTF-8", "[\"s3cr3t-value\xC3\x28\"]", "not valid"},
        {"lone surrogate", R"(["s3cr3t-value\ud800"])", "not valid"},
        {"comment", R"({"cred": "s3cr3t-value" /* x */})", "not valid"},
        {"one level too deep", std::string(65, '[') + std::string(65, ']'), "deeper than 64"},
        {"deep objects", std::string(100000, '[') + "{\"s3cr3t-value\": 1}", "deeper than 64"},
        {"one byte too large", largest + " ", "larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = faultOf(c.text);
        EXPECT_NE(fault.find(c.mentioned), std::string::npos) << fault;
        EXPECT_EQ(fault.find("s3cr3t"), std::string::npos) << "the text is not quoted: " << fault;
    }
}

TEST_F(JsonComponentTest, WrittenTextReadsBackTheSame) {
    // Mixes characters that JSON must escape, others that may stand as they are, and U+2028 and
    // U+2029, which JSON allows but which count as line ends elsewhere. It serves as value and as
    // name, since both need the same escaping.
    const WString tricky = u"quote\" backslash\\ slash/ \b\f\n\r\t \x01\x1f \u00e9\u0436 \U0001F600 \u2028\u2029 <&>";
    const auto write = [&](json::IJsonWriter& w) {
        w.startObject();
        w.propertyName(u"cred");
        w.stringValue(tricky);
        w.propertyName(tricky);
        w.numberValue(3);
        w.propertyName(u"numbers");
        w.startArray();
        // 0.1 needs enough digits to parse back to the same double, 1e300 needs an exponent or a
        // very long number, and 123456789012 does not fit in 32 bits.
        for (const double value : {0.1, -2.5, 1e300, -0.0, 123456789012.0}) w.numberValue(value);
        w.endArray();
        w.propertyName(u"flags");
        w.startArray();
        w.booleanValue(true);
        w.booleanValue(false);
        w.startObject();
        w.endObject();
        w.endArray();
        w.endObject();
    };
    const std::string text = written(write);
    EXPECT_EQ(written(write, 1), text) << "the buffer size changes nothing but when bytes go out";
    EXPECT_EQ(text.find('\n'), std::string::npos) << "control characters are escaped";
    EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos) << "so is U+2028";

    const nlohmann::json parsed = nlohmann::json::parse(text);
    const std::string trickyUtf8 = tricky.toUtf8();
    EXPECT_EQ(parsed.at("cred").get<std::string>(), trickyUtf8);
    EXPECT_EQ(parsed.at(trickyUtf8).get<double>(), 3.0);
    // nlohmann-json compares integers and floating-point numbers by value, so it does not matter
    // whether the writer gives the last number a fraction.
    EXPECT_EQ(parsed.at("numbers"), nlohmann::json::parse("[0.1, -2.5, 1e300, -0.0, 123456789012]"));
    EXPECT_EQ(parsed.at("flags"), nlohmann::json::parse("[true, false, {}]"));

    // Half of a surrogate pair has no UTF-8 form. The writer puts U+FFFD (EF BF BD) in its place,
    // so the text stays valid.
    const WString loneSurrogate(1, char16_t(0xD83D));
    const std::string replaced = written([&](json::IJsonWriter& w) { w.stringValue(u"a" + loneSurrogate + u"b"); });
    // The literal is split because b is a hexadecimal digit and would otherwise be taken into the
    // \xBD escape.
    EXPECT_EQ(nlohmann::json::parse(replaced).get<std::string>(), "a\xEF\xBF\xBD" "b");
}

TEST_F(JsonComponentTest, CloseEndsWhatIsOpen) {
    // The array is closed before the object, the innermost first.
    EXPECT_EQ(written([](json::IJsonWriter& w) {
                  w.startObject();
                  w.propertyName(u"cred");
                  w.startArray();
                  w.stringValue(u"x");
              }),
              R"({"cred":["x"]})");
    // A name still waiting for its value gets null, as the object would not be valid JSON
    // otherwise.
    EXPECT_EQ(written([](json::IJsonWriter& w) {
                  w.startObject();
                  w.propertyName(u"cred");
              }),
              R"({"cred":null})");
    // With nothing open and nothing written, close() adds nothing, not even null.
    EXPECT_EQ(written([](json::IJsonWriter&) {}), "");
}

TEST_F(JsonComponentTest, AValueWhereNoneMayStandIsRefused) {
    // The rows cover values and names in the wrong place, ends without a matching start, a second
    // value at the top level, and writing after close(). Each row runs on its own writer.
    const std::function<void(json::IJsonWriter&)> misuses[] = {
        [](json::IJsonWriter& w) { w.startObject(); w.stringValue(u"no name"); },
        [](json::IJsonWriter& w) { w.startObject(); w.propertyName(u"a"); w.propertyName(u"b"); },
        [](json::IJsonWriter& w) { w.startArray(); w.propertyName(u"a"); },
        [](json::IJsonWriter& w) { w.propertyName(u"a"); },
        [](json::IJsonWriter& w) { w.startArray(); w.endObject(); },
        [](json::IJsonWriter& w) { w.endArray(); },
        [](json::IJsonWriter& w) { w.stringValue(u"one"); w.stringValue(u"two"); },
        [](json::IJsonWriter& w) { w.startObject(); w.endObject(); w.startArray(); },
        [](json::IJsonWriter& w) { w.close(); w.stringValue(u"late"); },
    };
    for (std::size_t i = 0; i < std::size(misuses); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(written(misuses[i]), core::IllegalStateException);
    }
    // JSON has no spelling for NaN. The place is right and the value is wrong, hence the argument
    // exception instead of the state one.
    EXPECT_THROW(written([](json::IJsonWriter& w) { w.numberValue(std::nan("")); }), core::IllegalArgumentException);

    // written() passes a valid stream and UTF-8 to open(), so refusals by open() itself need a
    // writer made here.
    const auto writer = process.createObject<json::IJsonWriter>(json::IJsonWriter::clsid);
    const ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();
    const auto out = core::query<core::IOutputStream>(body.get());
    EXPECT_THROW(writer->open(out.get(), u"windows-1251", {}), core::IllegalArgumentException);
    EXPECT_THROW(writer->open(nullptr, u"UTF-8", {}), core::IllegalArgumentException);
}

}  // namespace
