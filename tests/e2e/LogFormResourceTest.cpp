// The managed-form resource over HTTP against zorvhost and the demo
// infobase: a Clerk opens a product's item form, calls its server method and
// reads its descriptions; the form is the Clerk's session's alone; a
// formatted document's picture is uploaded as a file.
#include <regex>

#include "HostFixture.h"

namespace {

// Builds the XML request bodies as strings, sends them in a session that SetUp logs in for each
// test, and checks status, headers and body text of the answers. SetUp keeps the session in
// clerk_, asClerk sends requests with it, and openForm returns the reference that later commands
// repeat in their formRef element. A test that works on an open form must therefore open it first,
// in the same session. Answers are read with regular expressions and find, not with an XML parser,
// so the checks also depend on how attributes are written.
constexpr const char* kItemForm = "3_c1211bf7-47ff-469a-ac5c-66f304cfaa0a_1";  // Products.ItemForm
constexpr const char* kItemFormUuid = "c1211bf7-47ff-469a-ac5c-66f304cfaa0a";
constexpr const char* kOfficeChair = "25c6e822-7b38-4d2c-8c5e-0b16a29e04b1";  // a row of Products
constexpr const char* kWsNamespace = "http://zorv.local/8.2/tarmex/ws";
constexpr const char* kLogFormNamespace = "http://zorv.local/8.2/managed-application/logform";
constexpr const char* kValueNamespaces =
    " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

std::string openItemForm() {
    return std::string("<LogFormCreateParam xmlns=\"") + kWsNamespace + "\"><formId>" + kItemForm +
           "</formId><objectId>" + kOfficeChair + "</objectId></LogFormCreateParam>";
}

// The arguments 100 and 10 fix the expected result: 100 plus 10 percent is 110, which the calling
// test looks for. The xsi and xs prefixes of the values are bound by kValueNamespaces on the root,
// so it has to stay there.
std::string callPriceWithVat(const std::string& formRef) {
    return std::string("<call xmlns=\"") + kLogFormNamespace + "\"" + kValueNamespaces + "><formRef>" + formRef +
           "</formRef><method>PriceWithVAT</method><parameter><value xsi:type=\"xs:decimal\">100</value></parameter>"
           "<parameter><value xsi:type=\"xs:decimal\">10</value></parameter></call>";
}

// The text of the first element of the name in a document.
std::string elementText(const std::string& body, const std::string& name) {
    // Accepts a namespace prefix and attributes, but the name must be followed by a space or by
    // the closing bracket, so a longer name that starts the same does not match. The text must run
    // straight into an end tag, so an element that opens with a child element is passed over. No
    // match and an empty element both give an empty string. The name enters the pattern unescaped.
    std::smatch match;
    if (!std::regex_search(body, match, std::regex("<(?:\\w+:)?" + name + "(?: [^>]*)?>([^<]*)</"))) return {};
    return match[1];
}

class LogFormResourceTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty session.
        ASSERT_FALSE(clerk_.empty());
    }
    Answer asClerk(const std::string& method, const std::string& target, const std::string& body = {},
                   std::vector<std::string> headers = {}) {
        // The XML type is only a default for a body sent without headers. A caller that passes
        // headers of its own, as the picture test does, must include the Content-Type among them.
        if (!body.empty() && headers.empty()) headers.push_back("Content-Type: text/xml");
        return inSession(clerk_, method, target, std::move(headers), body);
    }
    // Opens the item form of the office chair and answers its reference.
    std::string openForm() {
        const Answer opened = asClerk("POST", "/qorib/logForm?cmd=query", openItemForm());
        // ASSERT_EQ returns void and cannot stand in a function that returns a string, so a failed
        // opening is only recorded here. Callers then assert that the reference is not empty
        // before they use it.
        EXPECT_EQ(opened.status, 200) << opened;
        return elementText(opened.body, "formRef");
    }

    std::string clerk_;
};

TEST_F(LogFormResourceTest, AFormOpensWithItsDescriptionAndTheCommandsKeepTheirMethods) {
    // The command is in capitals here and in small letters in openForm, so the two together hold
    // the command name to be case-insensitive.
    const Answer opened = asClerk("POST", "/qorib/logForm?cmd=QUERY", openItemForm());
    ASSERT_EQ(opened.status, 200) << opened;
    EXPECT_EQ(opened.header("Content-Type"), "text/xml; charset=utf-8");
    // The namespace has to be the default one: a declaration with a prefix, such as xmlns:a, does
    // not match this pattern.
    EXPECT_TRUE(std::regex_search(opened.body, std::regex(std::string("<LogFormCreateParam [^>]*xmlns=\"") +
                                                          kWsNamespace + "\"")))
        << opened.body;
    EXPECT_NE(opened.body.find("xmlns:talmir=\"http://zorv.local/8.1/data/talmir\""), std::string::npos) << opened.body;
    EXPECT_EQ(elementText(opened.body, "formId"), kItemForm);
    EXPECT_TRUE(std::regex_match(elementText(opened.body, "formRef"), std::regex("form/[0-9a-f-]{36}")));
    EXPECT_NE(opened.body.find("Office chair"), std::string::npos) << "the row's values fill the form";

    // A known command sent with the wrong method gives 405, an unknown command 501. The name
    // queryx starts with a known command, which shows that names are compared whole and not by
    // their beginning.
    const struct {
        const char* method;
        const char* query;
        int status;
    } refused[] = {
        {"GET", "cmd=query", 405},
        {"POST", "cmd=elements", 405},
        {"POST", "cmd=queryx", 501},
    };
    for (const auto& c : refused) {
        const Answer answer = asClerk(c.method, std::string("/qorib/logForm?") + c.query,
                                      std::string(c.method) == "POST" ? openItemForm() : "");
        EXPECT_EQ(answer.status, c.status) << c.query << answer;
    }
}

TEST_F(LogFormResourceTest, AFormsServerMethodRunsForItsOwnSessionOnly) {
    const std::string formRef = openForm();
    ASSERT_FALSE(formRef.empty());
    const Answer called = asClerk("POST", "/qorib/logForm?cmd=call", callPriceWithVat(formRef));
    ASSERT_EQ(called.status, 200) << called;
    // The end tag of result right after the value ties 110 to the method's return value and not to
    // a parameter sent back.
    EXPECT_NE(called.body.find(">110</value></result>"), std::string::npos) << called.body;

    const std::string manager = login("Manager", "manager");
    const Answer foreign = inSession(manager, "POST", "/qorib/logForm?cmd=call", {"Content-Type: text/xml"},
                                     callPriceWithVat(formRef));
    // The exact error code is left open. What counts is that the refusal carries neither the row's
    // data, nor a result, nor the reference that was asked for.
    EXPECT_GE(foreign.status, 400) << foreign;
    EXPECT_EQ(foreign.body.find("Office chair"), std::string::npos) << foreign.body;
    EXPECT_EQ(foreign.body.find("<result>"), std::string::npos) << foreign.body;
    EXPECT_EQ(foreign.body.find(formRef), std::string::npos) << foreign.body;
}

TEST_F(LogFormResourceTest, AnElementOfAnOpenFormMovesAndTheFormAnswersItsNewTree) {
    const std::string formRef = openForm();
    ASSERT_FALSE(formRef.empty());
    const std::string body = std::string("<MainElement xmlns=\"") + kLogFormNamespace + "\"><formRef>" + formRef +
                             "</formRef></MainElement>";
    const Answer moved =
        asClerk("POST", "/qorib/logForm?cmd=logFormElementMove&draggedElement=Recalculate&to=Header", body);
    ASSERT_EQ(moved.status, 200) << moved;
    const std::size_t button = moved.body.find("name=\"Recalculate\"");
    const std::size_t header = moved.body.find("name=\"Header\"");
    ASSERT_NE(button, std::string::npos) << moved.body;
    // Offsets in the answer stand for the order of the tree: a smaller offset means that the
    // button now comes ahead of Header.
    EXPECT_LT(button, header) << moved.body;

    const Answer unknown =
        asClerk("POST", "/qorib/logForm?cmd=logFormElementMove&draggedElement=NoSuchElement&to=Header", body);
    // An element that the form does not have is no HTTP error: the answer is still 200 and carries
    // -1 as its text.
    ASSERT_EQ(unknown.status, 200) << unknown;
    EXPECT_NE(unknown.body.find(">-1</"), std::string::npos) << unknown.body;
}

TEST_F(LogFormResourceTest, FormIdentifiersAndElementsAreKeptForAYear) {
    const Answer id = asClerk("GET", std::string("/qorib/logForm/id/") + kItemFormUuid + "/12");
    ASSERT_EQ(id.status, 200) << id;
    EXPECT_TRUE(std::regex_search(id.body, std::regex("<CompositeID [^>]*xmlns=\"http://zorv.local/8.1/data/core\"")))
        << id.body;
    // The number from the end of the path comes first in the identifier: uuid/12 becomes
    // 12_uuid_1, the same shape as kItemForm.
    EXPECT_NE(id.body.find(std::string(">12_") + kItemFormUuid + "_1<"), std::string::npos) << id.body;
    EXPECT_EQ(id.header("Cache-Control"), "private, max-age=31536000") << id.head;

    // Refused in turn: a missing number, a number with a letter behind it, a path segment in the
    // wrong case, and an empty rest of the path. Unlike the command name, the path is
    // case-sensitive.
    for (const std::string& path : {std::string("id/") + kItemFormUuid, std::string("id/") + kItemFormUuid + "/12a",
                                   std::string("Id/x"), std::string("")}) {
        EXPECT_EQ(asClerk("GET", "/qorib/logForm/" + path).status, 404) << path;
    }

    const Answer elements = asClerk("GET", std::string("/qorib/logForm?cmd=elements&formId=") + kItemForm);
    ASSERT_EQ(elements.status, 200) << elements;
    EXPECT_TRUE(std::regex_search(elements.body, std::regex(std::string("<(?:\\w+:)?MainElement [^>]*xmlns(?::\\w+)?=\"") +
                                                            kLogFormNamespace + "\"")))
        << elements.body;
    EXPECT_NE(elements.body.find("dataPath=\"Price\""), std::string::npos) << elements.body;
    EXPECT_EQ(elements.header("Cache-Control"), "private, max-age=31536000") << elements.head;

    // The identifier has the right shape but names no form, and this command answers that with
    // 500, not 404.
    const Answer unknown =
        asClerk("GET", "/qorib/logForm?cmd=elements&formId=3_00000000-0000-4000-8000-000000000001_1");
    EXPECT_EQ(unknown.status, 500) << unknown;
}

TEST_F(LogFormResourceTest, AFormattedDocumentsPictureIsStoredFromAFilePart) {
    // The length is given because the literal contains zero bytes. Without it the string would end
    // at the first of them, after 8 of the 16 bytes.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string boundary = "zorvformsboundary";
    // A part begins with its boundary line and ends with CR LF, so parts can simply be joined. The
    // closing boundary is left to the sender, which must add it after the last part.
    const auto part = [&](const std::string& name, const std::string& value, bool file) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
               (file ? "; filename=\"p.png\"\r\nContent-Type: image/png" : "") + "\r\n\r\n" + value + "\r\n";
    };
    const std::string fields = part("id", kItemFormUuid, false) + part("pid", "1", false);
    const std::vector<std::string> type = {"Content-Type: multipart/form-data; boundary=" + boundary};

    const Answer stored = asClerk("POST", "/qorib/logForm?cmd=putFormattedDocumentPictureFile",
                                  fields + part("file", png, true) + "--" + boundary + "--\r\n", type);
    ASSERT_EQ(stored.status, 200) << stored;
    EXPECT_EQ(stored.header("Content-Type"), "text/plain; charset=utf-8");
    // The stored picture's address comes back as a relative path, without a slash in front.
    EXPECT_TRUE(std::regex_match(stored.body, std::regex("qorib/tempstorage/[0-9a-f-]{36}"))) << stored.body;

    const Answer withoutFile = asClerk("POST", "/qorib/logForm?cmd=putFormattedDocumentPictureFile",
                                       fields + "--" + boundary + "--\r\n", type);
    EXPECT_EQ(withoutFile.status, 400) << withoutFile;
    const Answer withoutBody =
        inSession(clerk_, "POST", "/qorib/logForm?cmd=putFormattedDocumentPictureFile", type, "");
    EXPECT_EQ(withoutBody.status, 400) << withoutBody;
}

}  // namespace
