// The object-list resource over HTTP against zorvhost and the demo
// infobase: the Products list form's Selection list (160 rows, codes P-001 to
// P-160) is searched, sorted, sent a fragment at a time and searched for
// rows; a large search's rows are its session's alone.
#include <regex>
#include <sstream>

#include "HostFixture.h"

namespace {

// Sends list commands for one open form and compares the row numbers and codes that come back.
// SetUp logs in and then opens the list form, whose reference names the list in later requests.
// The free functions nest into one another to write the bodies, while textOf, numbersIn and codes
// take the answers apart. Rows are counted from zero in the current order, so unsorted row 0 is
// P-001 and row 159 is P-160. Sorting is remembered between requests, which makes the order of
// steps within a test matter.
constexpr const char* kListForm = "3_e17f264a-0108-439b-8859-403f76d9148a_1";  // Products.ListForm
constexpr const char* kValueNamespaces =
    " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
constexpr const char* kSelection = "<path>1</path>";  // the form's attribute Selection
// Start and fetch share this fixed id, and it is all that a fetch sends to name the search.
// Another session can thus send exactly the same fetch, and only the session tells the two apart.
constexpr const char* kSearchId = "0f5a7c3e-2b91-4d68-a4e0-7c1b9d2e6f38";

std::string textOf(const std::string& body, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(body, match, std::regex("<(?:\\w+:)?" + name + "(?: [^>]*)?>([^<]*)</"))) return {};
    return match[1];
}

// Reading stops at the first thing that is not an integer, and an empty text gives an empty
// vector.
std::vector<int> numbersIn(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

std::string textValue(const std::string& text) {
    return "<value xsi:type=\"xs:string\">" + text + "</value>";
}

// The children are inserted unchanged, so they must be well-formed XML already. The root binds the
// xs and xsi prefixes that textValue relies on.
std::string request(const std::string& root, const std::string& list, const std::string& children) {
    return "<" + root + kValueNamespaces + "><list>" + list + "</list>" + children + "</" + root + ">";
}

std::string searchStart(const std::string& list, const std::string& path, const std::string& text) {
    return request("ObjectListSearchStartRequest", list,
                   path + textValue(text) + "<searchId>" + kSearchId + "</searchId>");
}

std::string searchFetch() {
    return std::string("<ObjectListSearchFetchRequest><searchId>") + kSearchId +
           "</searchId></ObjectListSearchFetchRequest>";
}

class ObjectListResourceTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        ASSERT_FALSE(clerk_.empty());
        // The form is opened in the Clerk's session, so the login has to come first.
        formRef_ = openForm(clerk_, kListForm);
        ASSERT_FALSE(formRef_.empty());
    }
    Answer post(const std::string& session, const std::string& target, const std::string& body) {
        return inSession(session, "POST", target, {"Content-Type: text/xml"}, body);
    }
    Answer command(const std::string& name, const std::string& body) {
        return post(clerk_, "/qorib/uobjects?cmd=" + name, body);
    }
    // The codes of the rows a fragment of the Selection sends, in its order.
    std::vector<std::string> codes(const std::string& indexes) {
        const Answer fragment = command("getFragment", request("ObjectListFragmentRequest", formRef_,
                                                               std::string(kSelection) + "<indexes>" + indexes +
                                                                   "</indexes>"));
        EXPECT_EQ(fragment.status, 200) << fragment;
        std::vector<std::string> found;
        // The iterator keeps a pointer to the regex and positions in the body, so both are named
        // objects that outlive the loop.
        const std::regex code("<value name=\"Code\">([^<]*)</value>");
        for (auto it = std::sregex_iterator(fragment.body.begin(), fragment.body.end(), code);
             it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1]);
        return found;
    }

    std::string clerk_;
    std::string formRef_;
};

TEST_F(ObjectListResourceTest, ALargeSearchIsFetchedInPortionsByItsOwnSessionOnly) {
    // The text P- occurs in the codes of all 160 rows, too many for one answer, so the search is
    // reported as incomplete.
    const Answer started = command("asynchSearchStart", searchStart(formRef_, kSelection, "P-"));
    ASSERT_EQ(started.status, 200) << started;
    EXPECT_NE(started.body.find("complete=\"false\""), std::string::npos) << started.body;

    const std::string manager = login("Manager", "manager");
    // The foreign fetch comes before the Clerk's own, while the result is still waiting, so its
    // 404 cannot mean that the rows were used up. The full count further down shows that the
    // refused fetch took nothing away.
    const Answer foreign = post(manager, "/qorib/uobjects?cmd=asynchSearchFetch", searchFetch());
    EXPECT_EQ(foreign.status, 404) << foreign;

    std::vector<int> rows;
    int fetches = 0;
    // The limit of ten ends the loop if the answer never says that it is complete. The counter
    // also goes up after the last portion, so it equals the number of requests sent.
    for (bool complete = false; !complete && fetches < 10; ++fetches) {
        const Answer fetched = command("asynchSearchFetch", searchFetch());
        ASSERT_EQ(fetched.status, 200) << fetched;
        complete = fetched.body.find("complete=\"true\"") != std::string::npos;
        const std::vector<int> portion = numbersIn(textOf(fetched.body, "ObjectListSearchAnswer"));
        EXPECT_FALSE(portion.empty());
        rows.insert(rows.end(), portion.begin(), portion.end());
    }
    EXPECT_GT(fetches, 1) << "a large result comes in portions";
    // The count is asserted before the loop indexes rows up to 159. The loop then shows that the
    // portions join in order, with no gap and no row sent twice.
    ASSERT_EQ(rows.size(), 160u);
    for (int i = 0; i < 160; ++i) EXPECT_EQ(rows[i], i);
    EXPECT_EQ(command("asynchSearchFetch", searchFetch()).status, 404) << "a fetched result is gone";
}

TEST_F(ObjectListResourceTest, ASmallSearchIsAnsweredWhole) {
    // P-0 fits the codes P-001 to P-099, which are 99 rows numbered 0 to 98. That is few enough to
    // come with the start answer, so there is nothing left to fetch.
    const Answer started = command("asynchSearchStart", searchStart(formRef_, kSelection, "P-0"));
    ASSERT_EQ(started.status, 200) << started;
    EXPECT_NE(started.body.find("complete=\"true\""), std::string::npos) << started.body;
    const std::vector<int> rows = numbersIn(textOf(started.body, "ObjectListSearchAnswer"));
    ASSERT_EQ(rows.size(), 99u);
    EXPECT_EQ(rows.front(), 0);
    EXPECT_EQ(rows.back(), 98);
    EXPECT_EQ(command("asynchSearchFetch", searchFetch()).status, 404) << "nothing was kept";
}

TEST_F(ObjectListResourceTest, SortingChangesTheOrderOfFragmentsAndOfFoundRows) {
    EXPECT_EQ(codes("0 1 159"), (std::vector<std::string>{"P-001", "P-002", "P-160"}));
    // P-15 fits P-150 to P-159. A code's row is its number less one, hence rows 149 to 158.
    const Answer found = command("find", request("ObjectListFindRequest", formRef_,
                                                 std::string(kSelection) + textValue("P-15")));
    ASSERT_EQ(found.status, 200) << found;
    EXPECT_EQ(numbersIn(textOf(found.body, "ObjectListFoundRows")),
              (std::vector<int>{149, 150, 151, 152, 153, 154, 155, 156, 157, 158}));

    // The later requests do not mention the sorting, so they pass only if the list itself keeps
    // it.
    const Answer sorted = command("sort", request("ObjectListSortRequest", formRef_,
                                                  std::string(kSelection) + "<field>Code desc</field>"));
    ASSERT_EQ(sorted.status, 200) << sorted;
    EXPECT_NE(sorted.body.find("list=\"" + formRef_ + "\""), std::string::npos) << sorted.body;
    EXPECT_EQ(codes("0 1 159"), (std::vector<std::string>{"P-160", "P-159", "P-001"}));

    const Answer foundAfter = command("find", request("ObjectListFindRequest", formRef_,
                                                      std::string(kSelection) + textValue("P-15")));
    ASSERT_EQ(foundAfter.status, 200) << foundAfter;
    // In descending order a code's row is 160 less its number: P-159 is now row 1 and P-150 row
    // 10. The same ten products are found, under new row numbers.
    EXPECT_EQ(numbersIn(textOf(foundAfter.body, "ObjectListFoundRows")),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(ObjectListResourceTest, RequestsThatLocateNoListAndWrongCommandsAreRefused) {
    // Target and body are std::string because several bodies are built at run time from formRef_.
    // Pointers into those temporaries would dangle once the table is set up.
    const struct {
        const char* name;
        std::string method;
        std::string target;
        std::string body;
        int status;
    } cases[] = {
        {"unknown list", "POST", "/qorib/uobjects?cmd=asynchSearchStart",
         searchStart("form/7d0c2b4e-1f3a-4c59-9e68-0a1b2c3d4e5f", kSelection, "P-"), 404},
        {"missing child", "POST", "/qorib/uobjects?cmd=sort",
         request("ObjectListSortRequest", formRef_, "<path>7</path><field>Code</field>"), 404},
        {"no list at the path's end", "POST", "/qorib/uobjects?cmd=find",
         request("ObjectListFindRequest", formRef_, textValue("P-")), 400},
        {"unknown sort field", "POST", "/qorib/uobjects?cmd=sort",
         request("ObjectListSortRequest", formRef_, std::string(kSelection) + "<field>Colour</field>"), 400},
        {"GET of a command", "GET", "/qorib/uobjects?cmd=getFragment", "", 405},
        {"unknown command", "POST", "/qorib/uobjects?cmd=shuffle", "<x/>", 501},
    };
    // A list or path step that does not exist gives 404, while a request with no path or with an
    // unknown field gives 400. A known command sent with GET gives 405 and an unknown one 501.
    for (const auto& c : cases) {
        const Answer answer =
            inSession(clerk_, c.method, c.target, c.body.empty() ? std::vector<std::string>{} :
                                                                   std::vector<std::string>{"Content-Type: text/xml"},
                      c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << answer;
    }
}

}  // namespace
