// The HTTP utility's Content-Disposition values, read back as a client
// reads the header: one line of printable ASCII, the disposition first,
// quoted strings that close, and a file name that comes back from the
// extended form (and, per agent, from the plain one).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HostProcess.h"
#include "TestObjects.h"
#include "core/Params.h"
#include "host/Files.h"

namespace {

using core::NString;
using core::WString;
using namespace std::string_view_literals;

// A parameter of the header: its name and its value (a quoted string unquoted).
using Parameters = std::map<std::string, std::string>;

// The disposition is the text before the first unquoted semicolon. Since the parameters are a map,
// a name given twice keeps its last value.
struct ParsedDisposition {
    std::string disposition;
    Parameters parameters;
};

// Splits the value at the semicolons outside quoted strings; nullopt when a
// quoted string does not close or a parameter has no '='.
std::optional<ParsedDisposition> parseDisposition(const std::string& value) {
    // Starting with one empty piece keeps back() and front() valid even when the value is empty.
    std::vector<std::string> pieces{std::string()};
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash inside quotes is copied together with the character after it, so an escaped
        // quote does not end the string and an escaped backslash does not escape what follows. The
        // pair stays escaped here and is resolved once the pieces are known.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            pieces.back() += value.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) pieces.emplace_back();
        else pieces.back() += c;
    }
    // A backslash as the very last character also ends up here, because it has nothing to pair
    // with and the string is still open.
    if (quoted) return std::nullopt;
    ParsedDisposition parsed{pieces.front(), {}};
    // Piece 0 is the disposition, so parameters start at 1. A trailing semicolon leaves an empty
    // piece without an equals sign, which makes the whole value unparsable.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string piece = pieces[i];
        if (piece.starts_with(' ')) piece.erase(0, 1);
        const std::size_t eq = piece.find('=');
        if (eq == std::string::npos) return std::nullopt;
        std::string text = piece.substr(eq + 1);
        if (text.starts_with('"')) {
            std::string unquoted;
            // Runs from after the opening quote to before the closing one. A backslash is skipped
            // and the next character taken as it is: "a\"b" in quotes yields a"b. Writing j + 1 <
            // size avoids subtracting from an unsigned size.
            for (std::size_t j = 1; j + 1 < text.size(); ++j) {
                if (text[j] == '\\') ++j;
                unquoted += text[j];
            }
            text = unquoted;
        }
        parsed.parameters[piece.substr(0, eq)] = text;
    }
    return parsed;
}

// RFC 5987 attr-char or a percent escape.
bool isExtendedValue(const std::string& text) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // hold for bytes above 0x7F. A percent sign is accepted by itself; whether the escapes are
    // right shows when the caller decodes the text.
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("!#$&+-.^_`|~%").find(c) == std::string_view::npos)
            return false;
    return true;
}

// Services are registered before the utility is queried, since the query finds it among them.
// scope_ is declared after process, so it is built from a finished object and destroyed before it.
class HttpUtilityTest : public ::testing::Test {
protected:
    HttpUtilityTest() : scope_(&process) {
        process.registerPlatformServices();
        utility = process.queryService<host::IHttpUtility>();
    }

    host::HostProcess process;
    host::IHttpUtility* utility = nullptr;

private:
    zorvtest::ScopedProcess scope_;
};

// Runs eight names against three agents and three dispositions, 72 values in total. Control
// characters, DEL and U+0085 among them, vanish from both forms of the name, while quotes,
// backslashes and semicolons must survive.
TEST_F(HttpUtilityTest, EveryValueIsOneHeaderLineThatGivesTheNameBack) {
    struct Name {
        const char* what;
        std::u16string_view name;
        // The "other controls" row needs its sv suffix: without it the view would end at the
        // embedded NUL and the extension would be lost. A lone surrogate cannot be encoded as
        // UTF-8, so it comes back as U+FFFD.
        std::u16string_view decoded;   // what filename* gives back
        // Each character outside ASCII becomes one underscore, so the Cyrillic words of five, two
        // and three letters keep their lengths. The astral character takes two UTF-16 units but
        // still gives a single underscore.
        std::string_view fallback;     // filename= of the agents that read it plainly
    } names[] = {
        {"plain ASCII", u"report 2024.pdf", u"report 2024.pdf", "report 2024.pdf"},
        {"quotes and backslashes", u"a \"quoted\" \\name\\.txt", u"a \"quoted\" \\name\\.txt",
         "a \"quoted\" \\name\\.txt"},
        {"CR LF", u"evil\r\nSet-Cookie: a=b.txt", u"evilSet-Cookie: a=b.txt", "evilSet-Cookie: a=b.txt"},
        {"other controls", u"\tbell\a del\x7F nel\x85 nul\0.txt"sv, u"bell del nel nul.txt", "bell del nel nul.txt"},
        {"semicolons and percent", u"50%; off=1.csv", u"50%; off=1.csv", "50%; off=1.csv"},
        {"Cyrillic", u"Отчёт за май.xlsx", u"Отчёт за май.xlsx", "_____ __ ___.xlsx"},
        {"astral", u"smile \U0001F600.png", u"smile \U0001F600.png", "smile _.png"},
        {"lone surrogate", u"half\xD83D.txt", u"half\xFFFD.txt", "half_.txt"},
    };
    struct Agent {
        const char* what;
        std::u16string_view userAgent;
        bool percentDecoding;  // reads the encoded name in filename=
    } agents[] = {
        {"MSIE", u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)", true},
        {"WebKit", u"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15", false},
        {"other", u"curl/8.5.0", false},
    };
    // An empty disposition falls back to "attachment".
    struct Disposition {
        NString given;
        std::string expected;
    } dispositions[] = {{"attachment", "attachment"}, {"inline", "inline"}, {"", "attachment"}};

    for (const Name& n : names) {
        for (const Agent& a : agents) {
            for (const Disposition& d : dispositions) {
                SCOPED_TRACE(std::string(n.what) + " / " + a.what + " / '" + d.given + "'");
                const std::string value =
                    utility->composeContentDisposition(d.given, WString(n.name), u"ru_RU", WString(a.userAgent));
                // A CR or LF in the value would end the header and let the rest of the file name
                // pass for another one. Bytes from 0x80 up fail this test whether char is signed
                // or not.
                for (const char c : value) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in " << value;
                const auto parsed = parseDisposition(value);
                // The fatal assertions stop the test here, before a missing result or parameter is
                // dereferenced below.
                ASSERT_TRUE(parsed) << value;
                EXPECT_EQ(parsed->disposition, d.expected);

                const auto extended = parsed->parameters.find("filename*");
                ASSERT_NE(extended, parsed->parameters.end()) << value;
                ASSERT_TRUE(extended->second.starts_with("UTF-8''")) << value;
                // The prefix UTF-8'' is seven characters long; what follows it is the encoded
                // name.
                const std::string encoded = extended->second.substr(7);
                EXPECT_TRUE(isExtendedValue(encoded)) << encoded;
                EXPECT_EQ(core::url_decode(WString::fromUtf8(encoded), false), WString(n.decoded));

                const auto plain = parsed->parameters.find("filename");
                ASSERT_NE(plain, parsed->parameters.end()) << value;
                // MSIE gets the percent-encoded name in the plain parameter too, so it must decode
                // to the same text as the extended one. For the other agents the parser has
                // already undone the quoting, and the result is compared with the underscore form.
                if (a.percentDecoding)
                    EXPECT_EQ(core::url_decode(WString::fromUtf8(plain->second), false), WString(n.decoded));
                else
                    EXPECT_EQ(plain->second, n.fallback);
            }
        }
    }
}

// With no characters left in the name, the value is the bare disposition without either file name
// parameter. The disposition is cleaned as well: "in\r\nline" becomes "inline", and three spaces
// count as empty and give "attachment".
TEST_F(HttpUtilityTest, ANameOfNothingButControlsLeavesTheDispositionAlone) {
    struct Case {
        NString disposition;
        std::u16string_view name;
        std::string expected;
    } cases[] = {
        {"attachment", u"", "attachment"},
        {"inline", u"", "inline"},
        {"", u"", "attachment"},
        {"   ", u"", "attachment"},
        {"inline", u"\r\n\t", "inline"},
        {"in\r\nline", u"", "inline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + " of '" + c.disposition + "'");
        EXPECT_EQ(std::string(utility->composeContentDisposition(c.disposition, WString(c.name), u"", u"curl/8.5.0")),
                  c.expected);
    }
}

}  // namespace
