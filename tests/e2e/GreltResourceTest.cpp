// The spreadsheet-document resource over HTTP against zorvhost and the demo
// infobase: the Products list form's price list (attribute 2) is read row by
// row, edited and undone, and opened to a level.
#include <regex>

#include "HostFixture.h"

namespace {

// Drives the spreadsheet commands under /qorib/grelt on a running zorvhost and judges them by
// status codes and by text found in the answers. Setup logs Clerk in and opens the list form, and
// the reference it stores names the document in the later commands. Edits stay on the host between
// requests, so the order of commands within a test matters. Each test starts its own host on its
// own copy of the demo, so no test sees another's edits.
constexpr const char* kListForm = "3_e17f264a-0108-439b-8859-403f76d9148a_1";  // Products.ListForm

// Gives the text of the first element with this name, with or without a namespace prefix or
// attributes. The name goes into the pattern as it stands, so it must hold no regex characters. An
// absent element and an empty one both give an empty string.
std::string textOf(const std::string& body, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(body, match, std::regex("<(?:\\w+:)?" + name + "(?: [^>]*)?>([^<]*)</"))) return {};
    return match[1];
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& body, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + 1)) ++found;
    return found;
}

class GreltResourceTest : public DemoSessionTest {
protected:
    // The base setup comes first because login needs the port it stores. A fatal failure there
    // returns only from the base, so the two checks here also stop a test whose host did not
    // start.
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        ASSERT_FALSE(clerk_.empty());
        formRef_ = openForm(clerk_, kListForm);
        ASSERT_FALSE(formRef_.empty());
    }
    Answer post(const std::string& session, const std::string& target, const std::string& body) {
        return inSession(session, "POST", target, {"Content-Type: text/xml"}, body);
    }
    // The fields are pasted in unescaped, so callers pass ready XML.
    Answer command(const std::string& name, const std::string& fields) {
        return post(clerk_, "/qorib/grelt?cmd=" + name,
                    "<r><name>" + formRef_ + "</name><index>2</index>" + fields + "</r>");
    }
    std::string rows() {
        const Answer answer = post(clerk_, "/qorib/grelt?cmd=getRowContents", "<r><name>" + formRef_ + "</name></r>");
        // A non-fatal check, as a fatal one cannot be used in a function that returns a value; the
        // caller still gets the body to compare.
        EXPECT_EQ(answer.status, 200) << answer;
        return answer.body;
    }
    std::string clerk_;
    std::string formRef_;
};

TEST_F(GreltResourceTest, ThePriceListsRowsComeBackAndAnUndoneMergeLeavesThemAsTheyWere) {
    const std::string first = rows();
    EXPECT_NE(first.find(">P-001</cell>"), std::string::npos) << first.substr(0, 2000);
    EXPECT_NE(first.find(">P-160</cell>"), std::string::npos);
    EXPECT_NE(first.find(">VAT20</cell>"), std::string::npos);
    EXPECT_EQ(count(first, "<merge "), 1u) << "the title";

    ASSERT_EQ(command("merge", "<area>R3C1:R4C2</area>").status, 200);
    // One merge for the title plus the one just made over R3C1:R4C2.
    EXPECT_EQ(count(rows(), "<merge "), 2u);
    ASSERT_EQ(command("UNDO", "").status, 200);
    // The whole answer is compared, so a cell or attribute the undo failed to restore would show,
    // not just a wrong number of merges.
    EXPECT_EQ(rows(), first);
}

TEST_F(GreltResourceTest, MethodsAndNamesAreChecked) {
    // A known command sent with the wrong method gives 405, in both directions: undo refuses GET
    // and getDrawingRect refuses POST. A name that is no command gives 501.
    EXPECT_EQ(inSession(clerk_, "GET", "/qorib/grelt?cmd=undo", {}, "").status, 405);
    EXPECT_EQ(post(clerk_, "/qorib/grelt?cmd=getDrawingRect", "<r/>").status, 405);
    EXPECT_EQ(post(clerk_, "/qorib/grelt?cmd=nosuch", "<r/>").status, 501);
}

TEST_F(GreltResourceTest, APictureSentGetsItsKeyInTheDocument) {
    // A PNG of one pixel.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    const Answer keyed = command("getPictureKey", "<picture>" + png + "</picture>");
    ASSERT_EQ(keyed.status, 200) << keyed;
    const Answer again = command("getPictureKey", "<picture>" + png + "</picture>");
    EXPECT_EQ(again.body, keyed.body) << "one key a picture";
    // The percent sign is outside the Base64 alphabet, so this text must be refused as a bad
    // request instead of getting a key.
    EXPECT_EQ(command("getPictureKey", "<picture>%%%</picture>").status, 400);
}

TEST_F(GreltResourceTest, OpenedToLevelOneTheViewShowsOnlyTheGroups) {
    ASSERT_EQ(command("openToLevel", "<level>1</level>").status, 200);
    const Answer visual = command("getVisualContents", "<level>1</level>");
    ASSERT_EQ(visual.status, 200) << visual;
    EXPECT_EQ(count(visual.body, "level=\"2\""), 0u) << visual.body;
    EXPECT_EQ(count(visual.body, "level=\"1\""), 4u) << visual.body;  // the VAT rates, and the view's own level
}

TEST_F(GreltResourceTest, WrittenFilesAndPrintedPagesAreTheSessionsAndOnlyItsOwnPagesAreServed) {
    const Answer workbook = command("write", "<fileName>prices.xlsx</fileName><format>3</format>");
    ASSERT_EQ(workbook.status, 200) << workbook;
    const std::string workbookAddress = textOf(workbook.body, "file");
    ASSERT_EQ(workbookAddress.rfind("qorib/tempstorage/", 0), 0u) << workbook.body;
    // The address comes back without a leading slash, so one is added to make a request target.
    const Answer downloaded = inSession(clerk_, "GET", "/" + workbookAddress, {}, "");
    ASSERT_EQ(downloaded.status, 200) << downloaded.head;
    EXPECT_EQ(downloaded.body.rfind("PK", 0), 0u) << "a ZIP package";
    // A ZIP package keeps its entry names uncompressed, so they can be searched for in the raw
    // bytes even where the sheets themselves are deflated.
    EXPECT_NE(downloaded.body.find("xl/worksheets/sheet1.xml"), std::string::npos);
    EXPECT_NE(downloaded.body.find("xl/sharedStrings.xml"), std::string::npos);

    const Answer page = command("write", "<fileName>prices.html</fileName><format>0</format>");
    ASSERT_EQ(page.status, 200) << page;
    const std::string pageAddress = textOf(page.body, "file");
    ASSERT_FALSE(pageAddress.empty()) << page.body;
    const std::string getHtml = "/qorib/grelt?cmd=getHTML&url=" + pageAddress;
    const Answer shown = inSession(clerk_, "GET", getHtml, {}, "");
    ASSERT_EQ(shown.status, 200) << shown;
    EXPECT_EQ(shown.header("Content-Type"), "text/html; charset=utf-8");
    // With this policy a browser gives the page an opaque origin and runs no scripts in it.
    EXPECT_EQ(shown.header("Content-Security-Policy"), "sandbox");
    EXPECT_NE(shown.body.find("P-001"), std::string::npos) << shown.body.substr(0, 500);

    const std::string manager = login("Manager", "manager");
    EXPECT_EQ(inSession(manager, "GET", getHtml, {}, "").status, 404) << "another session's page";

    const std::string boundary = "b0undary";
    const Answer uploaded =
        inSession(clerk_, "POST", "/qorib/files/" + std::string("5f0c3a8e-1d27-4b96-8e45-a7b3c9d2e160") + "/up1",
                  {"Content-Type: multipart/form-data; boundary=" + boundary},
                  "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.html\"\r\n"
                  "Content-Type: text/html\r\n\r\n<script>alert(1)</script>\r\n--" + boundary + "--\r\n");
    // The upload must succeed first: otherwise the 404 below could merely mean that there is no
    // such file.
    ASSERT_EQ(uploaded.status, 200) << uploaded;
    EXPECT_EQ(inSession(clerk_, "GET", "/qorib/grelt?cmd=getHTML&url=qorib/tempstorage/up1", {}, "").status, 404)
        << "a page the spreadsheet did not write";

    const Answer printed = command("print", "");
    ASSERT_EQ(printed.status, 200) << printed;
    EXPECT_NE(printed.body.find("qorib/tempstorage/"), std::string::npos) << printed.body;
}

}  // namespace
