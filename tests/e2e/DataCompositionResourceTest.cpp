// The data-composition settings resource over HTTP against zorvhost and the
// demo infobase: a Clerk's settings editor asks the Products report for its
// fields, imports a settings file from a form upload as JSON, and downloads
// the report's settings as "settings.xml".
#include "HostFixture.h"

namespace {

// Drives the data-composition resource as one logged-in Clerk and checks the status, headers and
// text of its answers. Small builders make the request bodies: one wraps child elements in a
// command element, one gives a settings document, one packs content as a form upload. The fixture
// logs in before each test body, and every request then goes through its helper in that session.
// Bodies are checked by searching for substrings, so the expected texts also fix the order of
// attributes in the answer.
constexpr const char* kSettingsNamespace = "http://zorv.local/8.1/data-composition-system/settings";

// The default namespace sits on the root, so the report element and the children inherit it.
// Neither argument is escaped: children must be ready markup, and an empty string asks about the
// report alone.
std::string query(const std::string& name, const std::string& children) {
    return "<" + name + " xmlns=\"" + kSettingsNamespace + "\"><report>Products</report>" + children + "</" + name +
           ">";
}

// The filter value lands inside a quoted attribute as it stands, so a caller must pass markup
// characters and quotes already escaped.
std::string settingsDocument(const std::string& filterValue) {
    return std::string("<Settings xmlns=\"") + kSettingsNamespace +
           "\"><selection><field>Code</field><field>Price</field></selection>"
           "<order><item field=\"Price\" direction=\"desc\"/></order>"
           "<filter><item field=\"Description\" comparison=\"Contains\" value=\"" + filterValue +
           "\"/></filter></Settings>";
}

// The delimiter lines carry two more leading dashes than the boundary named in the Content-Type
// header, so callers must send exactly boundary=b0undary. The line break before the closing
// delimiter belongs to the delimiter, not to the content.
std::string multipart(const std::string& part, const std::string& content) {
    return "--b0undary\r\nContent-Disposition: form-data; name=\"" + part +
           "\"; filename=\"settings.xml\"\r\nContent-Type: text/xml\r\n\r\n" + content + "\r\n--b0undary--\r\n";
}

class DataCompositionResourceTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        // A fatal failure in SetUp keeps the test body from running, so no test sends requests
        // with an empty session.
        ASSERT_FALSE(clerk_.empty());
    }
    Answer asClerk(const std::string& method, const std::string& target, const std::string& body = {},
                   std::vector<std::string> headers = {}) {
        // The XML type is only a default: a caller that passes headers of its own must include the
        // Content-Type, and a request without a body gets none.
        if (!body.empty() && headers.empty()) headers.push_back("Content-Type: text/xml");
        return inSession(clerk_, method, target, std::move(headers), body);
    }

    std::string clerk_;
};

TEST_F(DataCompositionResourceTest, TheReportsFieldsAreTheCatalogsAttributesWithTheirTypes) {
    const Answer a = asClerk("POST", "/qorib/dcs?cmd=getChildFields", query("getChildFields", ""));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.header("Content-Type").find("xml"), std::string::npos);
    for (const char* field : {"name=\"Code\" title=\"Code\" type=\"String\"", "name=\"Description\"",
                              "name=\"Price\" title=\"Price\" type=\"Number\"", "name=\"VATRate\""})
        EXPECT_NE(a.body.find(field), std::string::npos) << field << "\n" << a.body;

    // The root element is called q here, unlike the command in the address. Weight is not among
    // the fields checked above, and the expected answer is an empty 204 rather than an error.
    const Answer info = asClerk("POST", "/qorib/dcs?cmd=getFieldInfo", query("q", "<field>Weight</field>"));
    EXPECT_EQ(info.status, 204) << info.body;
    EXPECT_TRUE(info.body.empty());
}

TEST_F(DataCompositionResourceTest, ASettingsFileUploadedIsAnsweredAsJsonWithoutMarkup) {
    // The entities are decoded when the XML is read, so the filter value itself holds angle
    // brackets and an ampersand, the characters that the JSON must not carry raw.
    const Answer a = asClerk("POST", "/qorib/dcs?cmd=settingsImportWeb",
                             multipart("file", settingsDocument("&lt;b&gt;&amp;&lt;/b&gt;")),
                             {"Content-Type: multipart/form-data; boundary=b0undary"});
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_EQ(a.body.find('<'), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find('&'), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"name\":\"Settings\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\\u003cb\\u003e\\u0026\\u003c/b\\u003e"), std::string::npos) << a.body;

    // Each case fails one step later than the one before: nothing sent at all, valid settings
    // under the wrong part name, then the right part with a foreign root element.
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> headers;
    } refused[] = {
        {"no body", "", {}},
        {"no part file", multipart("other", settingsDocument("x")),
         {"Content-Type: multipart/form-data; boundary=b0undary"}},
        {"no settings", multipart("file", "<Other/>"), {"Content-Type: multipart/form-data; boundary=b0undary"}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(asClerk("POST", "/qorib/dcs?cmd=settingsImportWeb", c.body, c.headers).status, 400);
    }
}

TEST_F(DataCompositionResourceTest, TheReportsSettingsDownloadAsSettingsXml) {
    // The same download is asked for twice and only the User-Agent differs: curl gets the extended
    // filename* form, the browser string the plain quoted one.
    struct Case {
        const char* userAgent;
        const char* disposition;
    } cases[] = {
        {"curl/8.5.0", "attachment; filename*=utf-8'en'settings.xml"},
        {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
         "attachment; filename=\"settings.xml\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userAgent);
        const Answer a = asClerk("GET", "/qorib/dcs?cmd=settingsExportWeb&rkey=Products&dataPath=1;x",
                                 {}, {std::string("User-Agent: ") + c.userAgent});
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.header("Content-Disposition"), c.disposition);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that lets parameters follow the type.
        EXPECT_EQ(a.header("Content-Type").rfind("application/octet-stream", 0), 0u);
        EXPECT_NE(a.body.find("<field>Description</field>"), std::string::npos) << a.body;
    }
}

TEST_F(DataCompositionResourceTest, RefusalsOfTheDispatchAndOfTheCommands) {
    // One target appears with two methods: getParametersWC gives 400 to a GET that lacks a name
    // and 405 to a POST. An unknown command gives 501, and settingsImport without a body 400.
    struct Case {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/qorib/dcs?cmd=getParametersWC", 400},
        {"GET", "/qorib/dcs?cmd=getChildFields", 405},
        {"POST", "/qorib/dcs?cmd=getParametersWC", 405},
        {"POST", "/qorib/dcs?cmd=noSuchCommand", 501},
        {"POST", "/qorib/dcs?cmd=settingsImport", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(asClerk(c.method, c.target).status, c.status);
    }
    // With a name the GET refused above succeeds. The max-age is 365 days of 86400 seconds,
    // 31536000 in all.
    const Answer cached = asClerk("GET", "/qorib/dcs?cmd=getParametersWC&name=Period");
    EXPECT_EQ(cached.status, 200) << cached.body;
    EXPECT_NE(cached.header("Cache-Control").find("max-age=31536000"), std::string::npos) << cached.head;
    EXPECT_NE(cached.body.find("<name>Period</name>"), std::string::npos) << cached.body;
}

}  // namespace
