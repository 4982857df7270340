// The modules resource over HTTP against zorvhost and the demo infobase: a
// Clerk's session lists its client modules, reads a module's text and calls
// a common module's server method.
#include <regex>

#include "HostFixture.h"

namespace {

// Asks the resource for the module list, for a module's text or one line of it, and for the run of
// a server method, all in the session that SetUp stores. The fixture's inSession adds that session
// to a request, and call builds on it to add the synchronisation id and the XML type. methodCall
// and number write the body that call sends. The three module ids stand for different cases: one
// whose text is served, one whose methods are called, and one that is refused to the client
// throughout.
constexpr const char* kClientUtilities = "2:2f1a6c84-3b7e-4d15-9a02-c6e8d4b7f311";
constexpr const char* kPricing = "2:8c3d5e27-61f4-4a9b-b0d8-7e2f9a14c562";
constexpr const char* kLedger = "2:c47b9f10-2e8a-4d63-85c1-09da3e6b7f24";  // a server-only module
constexpr const char* kModulesNamespace = "http://zorv.local/8.2/managed-application/modules";

// A MethodCall document: the method and its parameters ("" leaves one out).
std::string methodCall(const std::string& method, const std::vector<std::string>& parameters) {
    // An omitted parameter still gets an element of its own, so those after it keep their
    // positions. Parameters are inserted as raw XML: callers pass a whole value element, whose xs
    // and xsi prefixes are bound on this root.
    std::string body = std::string("<MethodCall xmlns=\"") + kModulesNamespace +
                       "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
                       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><method>" + method + "</method>";
    for (const std::string& parameter : parameters)
        body += parameter.empty() ? "<parameter omitted=\"true\"/>" : "<parameter>" + parameter + "</parameter>";
    return body + "</MethodCall>";
}
std::string number(int value) { return "<value xsi:type=\"xs:decimal\">" + std::to_string(value) + "</value>"; }

class ModulesResourceTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        session_ = login("Clerk", "clerk");
        ASSERT_FALSE(session_.empty());
    }
    Answer inSession(const std::string& method, const std::string& target, std::vector<std::string> headers = {},
                     const std::string& body = {}) {
        // The member above hides the base class's function of the same name, so the call has to be
        // qualified to reach the version that takes a session.
        return DemoSessionTest::inSession(session_, method, target, std::move(headers), body);
    }
    // Use a new syncId for each separate call within a session, since a repeated one brings back
    // the earlier answer.
    Answer call(const std::string& module, const std::string& body, int syncId) {
        return inSession("POST", "/qorib/modules/call?id=" + module,
                         {"zorv-request-sync-id: " + std::to_string(syncId), "Content-Type: text/xml"}, body);
    }

    std::string session_;
};

TEST_F(ModulesResourceTest, TheModuleListIsRevalidatedByItsTagOrKeptForAVersion) {
    const Answer list = inSession("GET", "/qorib/modules/defs");
    ASSERT_EQ(list.status, 200) << list;
    EXPECT_EQ(list.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(list.header("Cache-Control"), "private, no-cache");
    const std::string tag = list.header("ETag");
    EXPECT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]{32}\""))) << tag;
    EXPECT_NE(list.body.find(std::string("<ModulesDef xmlns=\"") + kModulesNamespace + "\""), std::string::npos)
        << list.body;
    EXPECT_NE(list.body.find(kClientUtilities), std::string::npos) << "a client module is listed";
    EXPECT_EQ(list.body.find(kLedger), std::string::npos) << "a server-only module is not";

    // The tag is sent once as received and once without its quotes: substr drops the first and
    // last of 34 characters and leaves the 32 hex digits. Both forms must count as a match.
    for (const std::string& sent : {tag, tag.substr(1, tag.size() - 2)}) {
        const Answer same = inSession("GET", "/qorib/modules/defs", {"If-None-Match: " + sent});
        EXPECT_EQ(same.status, 304) << same;
        EXPECT_TRUE(same.body.empty());
        EXPECT_EQ(same.header("ETag"), tag);
        EXPECT_EQ(same.header("Cache-Control"), "private, no-cache");
    }

    // Long caching needs both version parameters. With sysver alone the answer falls back to
    // revalidation.
    const Answer versioned = inSession("GET", "/qorib/modules/defs?sysver=1&confver=1");
    EXPECT_EQ(versioned.status, 200);
    EXPECT_EQ(versioned.header("Cache-Control"), "private, max-age=31536000, immutable") << versioned.head;
    EXPECT_EQ(inSession("GET", "/qorib/modules/defs?sysver=1").header("Cache-Control"), "private, no-cache");
}

TEST_F(ModulesResourceTest, AClientModulesTextIsServedAndAServerOnlyModuleIsNot) {
    const Answer text = inSession("GET", std::string("/qorib/modules/src?id=") + kClientUtilities);
    ASSERT_EQ(text.status, 200) << text;
    EXPECT_EQ(text.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_NE(text.header("Cache-Control").find("max-age=31536000"), std::string::npos) << text.head;
    EXPECT_NE(text.body.find("FullName(First, Last)\r\n"), std::string::npos) << text.body;
    // Looks for a line feed that follows something other than a carriage return.
    EXPECT_EQ(std::regex_search(text.body, std::regex("[^\r]\n")), false) << "every line ends in CR LF";

    const Answer line = inSession("GET", std::string("/qorib/modules/srcLine?id=") + kClientUtilities + "&line=2");
    EXPECT_EQ(line.status, 200) << line;
    // The line comes without its line ending, and in contrast to the whole text it must not be
    // stored by a cache.
    EXPECT_EQ(line.body, "public function FullName(First, Last)");
    EXPECT_EQ(line.header("Cache-Control"), "private, no-store") << line.head;

    // The status is the same 404 that an unknown id gets, so it does not tell the client that the
    // module exists.
    for (const std::string& target : {std::string("/qorib/modules/src?id=") + kLedger,
                                     std::string("/qorib/modules/srcLine?id=") + kLedger + "&line=1"})
        EXPECT_EQ(inSession("GET", target).status, 404) << target;
}

TEST_F(ModulesResourceTest, AServerMethodRunsWithItsDefaultsAndGivesBackItsReferenceParameters) {
    // AddTax(Amount, Rate = 20, ref Tax): Tax := Amount * Rate / 100, returns Amount + Tax.
    const std::string body = methodCall("AddTax", {number(200), "", "<value xsi:nil=\"true\"/>"});
    const Answer first = call(kPricing, body, 1);
    ASSERT_EQ(first.status, 200) << first;
    EXPECT_EQ(first.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_TRUE(std::regex_search(first.body, std::regex("<result><value[^>]*>240</value></result>"))) << first.body;
    EXPECT_TRUE(std::regex_search(first.body, std::regex("<parameter index=\"2\"><value[^>]*>40</value>")))
        << first.body;
    EXPECT_EQ(call(kPricing, body, 1).body, first.body) << "the same synchronisation id replays the answer";

    // The ids go on from 2 so that none of these calls is answered with the replay of the first.
    EXPECT_EQ(call(kPricing, methodCall("Discount", {number(1)}), 2).status, 405) << "no such method";
    EXPECT_EQ(call(kPricing, methodCall("Greeting", {number(1), number(2)}), 3).status, 400)
        << "more parameters than the method takes";
    EXPECT_EQ(call(kLedger, methodCall("Balance", {}), 4).status, 404) << "no server calls of the module";
    EXPECT_EQ(call(kPricing, "<MethodCall><method>", 5).status, 400) << "a malformed body";
}

TEST_F(ModulesResourceTest, PathsAndMethods) {
    // Unknown paths, wrong case and extra segments give 404, and so do GET and POST on the path
    // that takes the other one. PUT gives 405, and a cmd parameter on a valid path 501.
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/qorib/modules", 404},        {"GET", "/qorib/modules/Defs", 404},
        {"GET", "/qorib/modules/defs/x", 404}, {"POST", "/qorib/modules/call/x", 404},
        {"PUT", "/qorib/modules/defs", 405},   {"GET", "/qorib/modules/defs?cmd=x", 501},
        {"GET", "/qorib/modules/src", 404},    {"GET", "/qorib/modules/src?id=nothing", 404},
        {"POST", "/qorib/modules/defs", 404},  {"GET", "/qorib/modules/call", 404},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inSession(c.method, c.target).status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(exchange(port_, "GET", "/qorib/modules/defs").status, 403) << "no session";
}

}  // namespace
