// The reader of form uploads: the fields and files of well-formed bodies,
// whatever blocks the body comes in; malformed bodies and bodies past a
// bound refused with their codes; the service as the host process
// publishes it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "BlockStream.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "host/Multipart.h"

namespace {

using core::ComPtr;
using core::WString;
using host::MultipartFormException;
using host::MultipartFormLimits;

// The default type of parse and refusal. The body helpers write "--XyZ" delimiters to match, so a
// changed boundary would have to be changed in them too.
constexpr std::string_view kType = "multipart/form-data; boundary=XyZ";
// Content of any bytes: a NUL, bare CR and LF, a boundary cut short.
constexpr char kAnyBytes[] = "\0\r\n\r\x01\n--Xy\r\n-";
// The length is passed because the content begins with a NUL, at which a plain C string would end.
// Subtracting 1 drops the literal's terminator and leaves 13 bytes.
const std::string anyBytes(kAnyBytes, sizeof kAnyBytes - 1);

// The lines joined by CRLF.
std::string lines(std::initializer_list<std::string_view> parts) {
    // An empty part makes a blank line: "a", "", "b" gives a, two CRLFs, then b. The separator
    // depends on the text so far, so an empty first part adds nothing, and no CRLF follows the
    // last part.
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out += "\r\n";
        out += part;
    }
    return out;
}

// A body of text fields, each "name" and value.
std::string fieldsBody(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    // Names and values go in unescaped, so a quote in a name would change the header. With no
    // fields only the closing delimiter is left.
    std::string out;
    for (const auto& [name, value] : fields)
        out += "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
               std::string(value) + "\r\n";
    return out + "--XyZ--\r\n";
}

// A body of files, each "name" and content, named "f<n>".
std::string filesBody(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    std::string out;
    // Numbers the files from 1 across the body, so two files given under one name still have
    // different file names, f1 and f2.
    int n = 0;
    for (const auto& [name, content] : files)
        out += "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"f" +
               std::to_string(++n) + "\"\r\n\r\n" + std::string(content) + "\r\n";
    return out + "--XyZ--\r\n";
}

// The views point to string literals, which outlive the cases. The content is an owning string, as
// it may contain NUL bytes.
struct ExpectedFile {
    std::u16string_view name, fileName, contentType;
    std::string content;
};

class MultipartFormParserTest : public ::testing::Test {
protected:
    // Small blocks make the body arrive in pieces, so delimiters and headers are cut at places the
    // parser has to join again. The form is returned only when parsing succeeds; otherwise the
    // exception leaves through here.
    host::MultipartFormData parse(const std::string& body, std::string_view type = kType, std::size_t block = 1 << 16,
                                  const MultipartFormLimits& limits = {}) {
        zorvtest::BlockStream stream(body, block);
        host::MultipartFormData form;
        parser->parse(form, &stream, core::NString(type), limits);
        return form;
    }
    // The code of the MultipartFormException that parsing raises; nullopt when it succeeds.
    std::optional<std::int32_t> refusal(const std::string& body, std::string_view type = kType,
                                        std::size_t block = 1 << 16, const MultipartFormLimits& limits = {}) {
        // Each refusal is also checked for its kind, an error code equal to its code and a
        // description that is not empty. Exceptions of another type are not caught and fail the
        // test.
        try {
            parse(body, type, block, limits);
        } catch (const MultipartFormException& e) {
            EXPECT_EQ(e.kind(), MultipartFormException::kKind);
            EXPECT_EQ(e.errorCode(), e.code());
            EXPECT_FALSE(e.description().empty());
            return e.code();
        }
        return std::nullopt;
    }

    // One parser serves a whole test, including loops with hundreds of bodies, so whatever one
    // parse leaves behind must not affect the next.
    ComPtr<host::IMultipartFormParser> parser = host::createMultipartFormParser();
};

TEST_F(MultipartFormParserTest, WellFormedBodiesInBlocksOfEverySize) {
    struct Case {
        const char* name;
        // Type and body belong together: the case with the quoted boundary uses "a b:c" in both,
        // and its mixed-case type shows that neither the media type nor the parameter name depends
        // on case.
        std::string type;
        std::string body;
        // In body order, with repeated names kept. In the case that resembles the boundary the
        // lines stay content: "x--XyZ" does not begin with the delimiter, "--XyZX" and "--XyZ-" go
        // on wrongly after it, and in "--XyZ \tz" the padding is followed by a letter.
        std::vector<std::pair<std::u16string_view, std::u16string_view>> fields;
        // A filename parameter makes a part a file, even when it is empty, as in the part named n.
        // If filename* is given too, it wins: %E2%82%AC decodes to the euro sign, and plain.txt is
        // ignored.
        std::vector<ExpectedFile> files;
    } cases[] = {
        {"fields",
         std::string(kType),
         fieldsBody({{"user", "alice"}, {"note", "two\r\nlines"}, {"empty", ""}, {"text", "Gr\xC3\xBC\xC3\x9F" "e"}}),
         {{u"user", u"alice"}, {u"note", u"two\r\nlines"}, {u"empty", u""}, {u"text", u"Grüße"}},
         {}},
        {"a file beside a field",
         std::string(kType),
         lines({"--XyZ", "Content-Disposition: form-data; name=\"doc\"; filename=\"report.txt\"",
                "Content-Type: text/plain", "", "line one", "line two", "--XyZ",
                "Content-Disposition: form-data; name=kind", "", "draft", "--XyZ--"}),
         {{u"kind", u"draft"}},
         {{u"doc", u"report.txt", u"text/plain", "line one\r\nline two"}}},
        {"an empty file and a file of any bytes",
         std::string(kType),
         lines({"--XyZ", "Content-Disposition: form-data; name=\"e\"; filename=\"empty.bin\"", "", "", "--XyZ",
                "Content-Disposition: form-data; name=\"b\"; filename=\"b.bin\"", "",
                anyBytes, "--XyZ--"}),
         {},
         {{u"e", u"empty.bin", u"", ""}, {u"b", u"b.bin", u"", anyBytes}}},
        {"file names quoted with escapes, in UTF-8 and percent-encoded",
         std::string(kType),
         lines({"--XyZ", R"(Content-Disposition: form-data; name="q"; filename="a \"quoted\" \\ name.txt")", "", "1",
                "--XyZ", "Content-Disposition: form-data; name=\"u\"; filename=\"\xD0\x9F\xD1\x80\xD0\xB8.txt\"", "",
                "2", "--XyZ",
                "Content-Disposition: form-data; name=\"x\"; filename=\"plain.txt\"; filename*=utf-8'en'%E2%82%AC%20rates.txt",
                "", "3", "--XyZ",
                "Content-Disposition: form-data; name=\"n\"; filename=\"\"", "", "4", "--XyZ--"}),
         {},
         {{u"q", u"a \"quoted\" \\ name.txt", u"", "1"},
          {u"u", u"При.txt", u"", "2"},
          {u"x", u"€ rates.txt", u"", "3"},
          {u"n", u"", u"", "4"}}},
        {"a quoted boundary named in any case, with a blank and other parameters",
         "Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b:c\"",
         lines({"--a b:c", "Content-Disposition: form-data; name=f", "", "v", "--a b:c--"}),
         {{u"f", u"v"}},
         {}},
        {"a preamble, padding after delimiters and an epilogue",
         std::string(kType),
         lines({"preamble --XyZ", "", "--XyZ \t", "content-disposition: FORM-DATA; NAME=a ; ", "X-Other: y", "", "1",
                "--XyZ", "Content-Disposition: form-data;name=b", "", "2", "--XyZ--  ", "epilogue", "--XyZ", "junk"}),
         {{u"a", u"1"}, {u"b", u"2"}},
         {}},
        {"content that resembles the boundary",
         std::string(kType),
         lines({"--XyZ", "Content-Disposition: form-data; name=a", "", "x--XyZ", "--XyZX", "--XyZ-", "--XyZ \tz",
                "--XyZ--"}),
         {{u"a", u"x--XyZ\r\n--XyZX\r\n--XyZ-\r\n--XyZ \tz"}},
         {}},
        {"no parts", std::string(kType), "--XyZ--", {}, {}},
        {"names given twice: every field kept, the first file",
         std::string(kType),
         lines({"--XyZ", "Content-Disposition: form-data; name=A", "", "1", "--XyZ",
                "Content-Disposition: form-data; name=a", "", "2", "--XyZ",
                "Content-Disposition: form-data; name=F; filename=first", "", "one", "--XyZ",
                "Content-Disposition: form-data; name=f; filename=second", "", "two", "--XyZ--"}),
         {{u"A", u"1"}, {u"a", u"2"}},
         {{u"f", u"first", u"", "one"}}},
    };
    for (const Case& c : cases) {
        // A block of one byte cuts between any two characters, the small sizes after it move the
        // cuts about, and 65536 holds each of these bodies whole. The result must be the same for
        // all of them.
        for (std::size_t block : {1, 2, 3, 5, 8, 13, 64, 1 << 16}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            const host::MultipartFormData form = parse(c.body, c.type, block);
            ASSERT_EQ(form.fields.size(), c.fields.size());
            for (std::size_t i = 0; i < c.fields.size(); ++i) {
                // Fields are compared by position, which fixes their order and their spelling: A
                // and a remain two entries.
                EXPECT_EQ(form.fields.items()[i].first, c.fields[i].first);
                EXPECT_EQ(form.fields.items()[i].second, c.fields[i].second);
            }
            ASSERT_EQ(form.files.size(), c.files.size());
            for (const ExpectedFile& expected : c.files) {
                // Files are looked up by name without regard to case. In the last case the file
                // sent as F is found under f, and it is the first of the two.
                const auto found = form.files.find(expected.name);
                ASSERT_NE(found, form.files.end()) << WString(expected.name).toUtf8();
                const host::MultipartFile& file = found->second;
                EXPECT_EQ(file.fileName, expected.fileName);
                EXPECT_EQ(file.contentType, expected.contentType);
                ASSERT_TRUE(file.file);
                // The stream is handed over rewound, so a caller can read it at once. This has to
                // be checked before read_all moves the position.
                EXPECT_EQ(file.file->position(), 0u);
                EXPECT_EQ(file.file->size(), expected.content.size());
                EXPECT_EQ(core::read_all(file.file.get()), expected.content);
            }
        }
    }
}

TEST_F(MultipartFormParserTest, LookupsIgnoreCaseAndAnswerTheFirstFieldOfAName) {
    const host::MultipartFormData form = parse(lines({"--XyZ", "Content-Disposition: form-data; name=Mode", "", "1",
                                                      "--XyZ", "Content-Disposition: form-data; name=MODE", "", "2",
                                                      "--XyZ", "Content-Disposition: form-data; name=Up; filename=u",
                                                      "", "x", "--XyZ--"}));
    // The name is spelled in a third way, matching neither Mode nor MODE as sent. A single value
    // is the first in the body, while values gives both in their order.
    EXPECT_EQ(form.fields.value(u"mode"), u"1");
    EXPECT_EQ(form.fields.values(u"mode"), (std::vector<WString>{u"1", u"2"}));
    EXPECT_EQ(form.files.count(u"UP"), 1u);
    EXPECT_EQ(form.files.count(u"absent"), 0u);
    EXPECT_FALSE(form.fields.has(u"up")) << "a file is no field";
}

TEST_F(MultipartFormParserTest, MalformedBodiesAreRefused) {
    // A complete, correct part. Cases built on it can fail only for what they change around it,
    // such as the content type or the closing delimiter.
    const std::string part = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n";
    // Stops right after the header's name, so each case supplies the rest of the line, the part's
    // content and the end of the body.
    const std::string disposition = "--XyZ\r\nContent-Disposition: ";
    struct Case {
        const char* name;
        // RFC 2046 allows a boundary 1 to 70 characters and no blank at its end. That is why the
        // cases try an empty one, one of 71 characters and "XyZ " in quotes.
        std::string type;
        // Two bodies are about length: a header of 17408 characters, and a line of 65536 that
        // never ends. Both are refused as malformed and not as too large, since the other code is
        // for files, fields and parts.
        std::string body;
    } cases[] = {
        {"another content type", "text/plain; boundary=XyZ", part + "--XyZ--"},
        {"another multipart type", "multipart/mixed; boundary=XyZ", part + "--XyZ--"},
        {"no content type", "", part + "--XyZ--"},
        {"no boundary", "multipart/form-data", part + "--XyZ--"},
        {"an empty boundary", "multipart/form-data; boundary=\"\"", "----\r\n"},
        {"an unterminated boundary", "multipart/form-data; boundary=\"XyZ", part + "--XyZ--"},
        {"a boundary given twice", "multipart/form-data; boundary=XyZ; Boundary=XyZ", part + "--XyZ--"},
        {"a boundary of 71 characters", "multipart/form-data; boundary=" + std::string(71, 'b'),
         "--" + std::string(71, 'b') + "--"},
        {"a boundary ending in a blank", "multipart/form-data; boundary=\"XyZ \"", "--XyZ --"},
        {"an empty body", std::string(kType), ""},
        {"no delimiter", std::string(kType), "just text\r\n"},
        {"no closing delimiter", std::string(kType), part},
        {"ends after a delimiter", std::string(kType), "--XyZ"},
        {"ends after a delimiter and a blank", std::string(kType), "--XyZ "},
        {"ends in the headers", std::string(kType), "--XyZ\r\nContent-Disposition: form-data; name=a\r\n"},
        {"ends in a closing delimiter", std::string(kType), part + "--XyZ-"},
        {"delimiters ending in a bare LF", std::string(kType),
         "--XyZ\nContent-Disposition: form-data; name=a\n\nv\n--XyZ--\n"},
        {"a header line ending in a bare LF", std::string(kType),
         "--XyZ\r\nContent-Disposition: form-data; name=a\nX: y\r\n\r\nv\r\n--XyZ--"},
        {"padding that does not end", std::string(kType), "--XyZ" + std::string(200, ' ') + "\r\n" + part + "--XyZ--"},
        {"no Content-Disposition", std::string(kType), "--XyZ\r\nContent-Type: text/plain\r\n\r\nv\r\n--XyZ--"},
        {"no headers", std::string(kType), "--XyZ\r\n\r\nv\r\n--XyZ--"},
        {"not form-data", std::string(kType), disposition + "attachment; name=a\r\n\r\nv\r\n--XyZ--"},
        {"no name", std::string(kType), disposition + "form-data; filename=\"a.txt\"\r\n\r\nv\r\n--XyZ--"},
        {"an empty name", std::string(kType), disposition + "form-data; name=\"\"\r\n\r\nv\r\n--XyZ--"},
        {"a name without value", std::string(kType), disposition + "form-data; name=\r\n\r\nv\r\n--XyZ--"},
        {"a name given twice", std::string(kType), disposition + "form-data; name=a; NAME=b\r\n\r\nv\r\n--XyZ--"},
        {"an unterminated name", std::string(kType), disposition + "form-data; name=\"a\r\n\r\nv\r\n--XyZ--"},
        {"text after a quoted name", std::string(kType), disposition + "form-data; name=\"a\"b\r\n\r\nv\r\n--XyZ--"},
        {"a parameter without =", std::string(kType), disposition + "form-data; name\r\n\r\nv\r\n--XyZ--"},
        {"a file name in another charset", std::string(kType),
         disposition + "form-data; name=a; filename*=ISO-8859-1''%E9\r\n\r\nv\r\n--XyZ--"},
        {"a file name in UTF-8 without language", std::string(kType),
         disposition + "form-data; name=a; filename*=UTF-8%E9\r\n\r\nv\r\n--XyZ--"},
        {"Content-Disposition twice", std::string(kType),
         disposition + "form-data; name=a\r\n" + "Content-Disposition: form-data; name=b\r\n\r\nv\r\n--XyZ--"},
        {"Content-Type twice", std::string(kType),
         disposition + "form-data; name=a\r\nContent-Type: a/b\r\nContent-Type: c/d\r\n\r\nv\r\n--XyZ--"},
        {"a header line without colon", std::string(kType), disposition + "form-data; name=a\r\nBroken\r\n\r\nv\r\n--XyZ--"},
        {"a folded header line", std::string(kType), disposition + "form-data; name=a\r\n X: y\r\n\r\nv\r\n--XyZ--"},
        {"a control character in a header", std::string(kType),
         disposition + "form-data; name=\"a\x01\"\r\n\r\nv\r\n--XyZ--"},
        {"headers longer than the bound", std::string(kType),
         disposition + "form-data; name=a\r\nX-Long: " + std::string(17 * 1024, 'x') + "\r\n\r\nv\r\n--XyZ--"},
        {"a header line that never ends", std::string(kType), disposition + std::string(64 * 1024, 'x')},
    };
    for (const Case& c : cases) {
        // The code must not depend on where the body is cut, so each case runs byte by byte, in
        // sevens and in one piece.
        for (std::size_t block : {1, 7, 1 << 16}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            EXPECT_EQ(refusal(c.body, c.type, block), MultipartFormException::kMalformed);
        }
    }
}

TEST_F(MultipartFormParserTest, BoundsHoldAtTheirValueAndRefuseOneMore) {
    // Includes the empty line that ends the headers: 38 characters and two CRLFs make 42 bytes.
    // The header case uses this size as its bound, and its longer body adds one blank, otherwise
    // harmless, to reach 43.
    const std::string header = "Content-Disposition: form-data; name=a\r\n\r\n";
    struct Case {
        const char* name;
        // Designated initializers set one bound and leave the others at their defaults, so a
        // refusal can be traced to the bound under test.
        MultipartFormLimits limits;
        // The two bodies differ as little as possible. For fields in all, "a" with "bcd" and "e"
        // with "fgh" make 8 bytes; the other body also has 8 and then a field "i" without a value,
        // whose name alone makes 9. For kept files, f and F count as one, f and g as two.
        std::string atBound, pastBound;
        std::int32_t code;
    } cases[] = {
        {"a file", {.maxFileBytes = 10}, filesBody({{"f", "0123456789"}}), filesBody({{"f", "0123456789A"}}),
         MultipartFormException::kTooLarge},
        {"files in all", {.maxFileBytes = 10}, filesBody({{"f", "01234"}, {"g", "56789"}}),
         filesBody({{"f", "01234"}, {"g", "56789A"}}), MultipartFormException::kTooLarge},
        {"a dropped file counts too", {.maxFileBytes = 10}, filesBody({{"f", "01234"}, {"F", "56789"}}),
         filesBody({{"f", "01234"}, {"F", "56789A"}}), MultipartFormException::kTooLarge},
        {"a field", {.maxFieldBytes = 4}, fieldsBody({{"a", "1234"}}), fieldsBody({{"a", "12345"}}),
         MultipartFormException::kTooLarge},
        {"names and values of fields in all", {.maxFieldsBytes = 8}, fieldsBody({{"a", "bcd"}, {"e", "fgh"}}),
         fieldsBody({{"a", "bcd"}, {"ef", "gh"}, {"i", ""}}), MultipartFormException::kTooLarge},
        {"parts", {.maxParts = 2}, fieldsBody({{"a", ""}, {"b", ""}}), fieldsBody({{"a", ""}, {"b", ""}, {"c", ""}}),
         MultipartFormException::kTooLarge},
        {"files kept", {.maxFiles = 1}, filesBody({{"f", "1"}, {"F", "2"}}), filesBody({{"f", "1"}, {"g", "2"}}),
         MultipartFormException::kTooLarge},
        {"a header block", {.maxHeaderBytes = header.size()}, "--XyZ\r\n" + header + "v\r\n--XyZ--",
         "--XyZ\r\n" + header.substr(0, header.size() - 4) + " \r\n\r\nv\r\n--XyZ--", MultipartFormException::kMalformed},
    };
    for (const Case& c : cases) {
        for (std::size_t block : {1, 3, 1 << 16}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            // nullopt means accepted, so a bound is the largest size allowed and not the first one
            // refused.
            EXPECT_EQ(refusal(c.atBound, kType, block, c.limits), std::nullopt);
            EXPECT_EQ(refusal(c.pastBound, kType, block, c.limits), c.code);
        }
    }
}

TEST_F(MultipartFormParserTest, DefaultBoundsOfFieldsAndHeaders) {
    const MultipartFormLimits defaults;
    EXPECT_EQ(defaults.maxFileBytes, 1ull << 30);
    // Built from the default itself, so the test follows if that changes. The body also has to
    // pass the bound on names and values together, here with one more byte for the name.
    const std::string atBound(defaults.maxFieldBytes, 'v');
    EXPECT_EQ(parse(fieldsBody({{"a", atBound}})).fields.value(u"a").size(), atBound.size());
    EXPECT_EQ(refusal(fieldsBody({{"a", atBound + "v"}})), MultipartFormException::kTooLarge);
}

TEST_F(MultipartFormParserTest, ALargeFileComesBackWhole) {
    // Bytes with near-delimiters across the whole file: CR LF and "--XyZ" cut short.
    std::string content;
    // Runs until at least 3145728 bytes are reached. The fixed start value makes the bytes the
    // same on each run, and the unsigned arithmetic wraps in a defined way.
    for (std::uint32_t i = 0, x = 12345; content.size() < (3u << 20); ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        content.push_back(static_cast<char>(x >> 24));
        // True at i = 0 as well, so the first near-delimiter follows the first byte and the others
        // come at intervals of 997 generated bytes.
        if (i % 997 == 0) content += "\r\n--Xy";
    }
    // 4093 is a prime just below 4096, so the cuts between blocks shift against the
    // near-delimiters and fall inside some of them.
    const host::MultipartFormData form = parse(filesBody({{"big", content}}), kType, 4093);
    ASSERT_EQ(form.files.count(u"big"), 1u);
    EXPECT_EQ(core::read_all(form.files.at(u"big").file.get()), content);
}

TEST_F(MultipartFormParserTest, ReadsFromTheBodysPositionAndKeepsTheResultOnFailure) {
    auto body = core::create_memory_stream();
    core::write_all(body.get(), "skipped" + fieldsBody({{"a", "1"}}));
    // "skipped" has 7 characters, so the position now stands on the first delimiter. Parsing
    // starts from there and does not rewind the stream.
    body->seek(7);
    host::MultipartFormData form;
    parser->parse(form, body.get(), core::NString(kType));
    EXPECT_EQ(form.fields.value(u"a"), u"1");

    // The first 40 bytes end just after the n of the name parameter: 7 for the delimiter line and
    // 33 of the header. The body thus breaks off inside the headers.
    zorvtest::BlockStream broken(fieldsBody({{"b", "2"}}).substr(0, 40), 1 << 16);
    // The form still holds the result of the successful call, which is what the next check needs.
    EXPECT_THROW(parser->parse(form, &broken, core::NString(kType)), MultipartFormException);
    EXPECT_EQ(form.fields.value(u"a"), u"1") << "a failed reading leaves the result as it was";
    // A missing body is reported with the same exception type as a malformed one, so callers need
    // no separate handling for it.
    EXPECT_THROW(parser->parse(form, nullptr, core::NString(kType)), MultipartFormException);
}

TEST_F(MultipartFormParserTest, DescriptionsSayWhatIsWrong) {
    try {
        parse(fieldsBody({{"a", "12345"}}), kType, 1 << 16, {.maxFieldBytes = 4});
        // FAIL returns from the test and throws nothing, so the handler below does not swallow it.
        FAIL();
    } catch (const MultipartFormException& e) {
        // The description is a general sentence, a colon and the particular reason. The 4 is the
        // bound passed in above, not the default.
        EXPECT_EQ(e.description(), u"The form data is larger than allowed: a field is larger than 4 bytes");
    }
    try {
        // The part is otherwise well formed, with a proper form-data header and a closing
        // delimiter, so the missing name is the only reason that can be given.
        parse("--XyZ\r\nContent-Disposition: form-data\r\n\r\nv\r\n--XyZ--");
        FAIL();
    } catch (const MultipartFormException& e) {
        EXPECT_EQ(e.description(), u"The form data cannot be read: a part has no name");
    }
}

TEST_F(MultipartFormParserTest, TheHostProcessPublishesTheParser) {
    host::HostProcess process;
    // The lookup goes through the current process, which is global to the program. The old one is
    // remembered here and put back at the end, because this process is a local and must not stay
    // current after it is destroyed.
    core::RODE_Process* previous = core::current_process();
    core::set_current_process(&process);
    EXPECT_EQ(host::getMultipartFormParser(), nullptr) << "before the platform's services are registered";
    process.registerPlatformServices();
    host::IMultipartFormParser* published = host::getMultipartFormParser();
    // An assertion that ends the test on failure, since the pointer is used right below.
    ASSERT_NE(published, nullptr);
    host::MultipartFormData form;
    zorvtest::BlockStream body(fieldsBody({{"a", "1"}}), 1 << 16);
    published->parse(form, &body, core::NString(kType));
    EXPECT_EQ(form.fields.value(u"a"), u"1");
    core::set_current_process(previous);
}

}  // namespace
