// The dynamic-list resource over HTTP against zorvhost and the demo
// infobase: a Clerk opens the products' list form and reads its list a
// fragment at a time, sorted, and through the settings it saves; the rows
// are those the infobase's database holds, read back here with SQLite's own
// API. The list is the Clerk's session's alone.
#include <sqlite3.h>

#include <regex>

#include "HostFixture.h"

namespace {

// The GUID in the middle is the same one the last test expects back as listFormId, so the two
// literals have to change together.
constexpr const char* kListForm = "0_e17f264a-0108-439b-8859-403f76d9148a_1";  // Products.ListForm
// Serves in both directions: tableName is asked for the name of this id, and tableInfo has to give
// the same id back as typeId.
constexpr const char* kProductsType = "3696282a-d902-4de7-8e79-522f4840e0af";
constexpr const char* kWsNamespace = "http://zorv.local/8.2/tarmex/ws";
constexpr const char* kListNamespace = "http://zorv.local/8.2/managed-application/dynamic-list";

// The refs of the catalog's rows in an SQL order, as the database keeps them.
std::vector<std::string> storedRefs(const fs::path& database, const std::string& order) {
    // The order is pasted into the SQL as it stands, so callers pass literals of their own such as
    // "Price DESC, _position", never text from an answer.
    std::vector<std::string> refs;
    sqlite3* db = nullptr;
    // Opened read-only because the running host works on the same database; this flag also keeps
    // SQLite from creating an empty file when the path is wrong, so a bad path fails here and not
    // as an empty list.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "the database opens: " << database;
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed too; closing a null one does nothing.
        sqlite3_close(db);
        return refs;
    }
    sqlite3_stmt* select = nullptr;
    const std::string sql = "SELECT _ref FROM catalog_Products ORDER BY " + order;
    // A failed prepare is reported but doesn't return: select stays null, the loop below is
    // skipped, sqlite3_finalize accepts null, and the caller gets an empty vector.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (select && sqlite3_step(select) == SQLITE_ROW)
        refs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return refs;
}

// The refs of the rows of an answer, in their order.
std::vector<std::string> answeredRefs(const std::string& body) {
    std::vector<std::string> refs;
    // Matches a row element with or without a namespace prefix, but only when number and ref are
    // its first two attributes in this order. The group takes exactly 36 characters, the length of
    // a GUID with its hyphens. It is static so that the expression is compiled once.
    static const std::regex row("<(?:\\w+:)?row number=\"\\d+\" ref=\"([0-9a-f-]{36})\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
        refs.push_back((*it)[1]);
    return refs;
}

// Cuts the expected fragment out of a full list and clamps it at the end: of 160 refs, from 150
// with count 20 gives the last 10, and from 160 gives none. Without the first check, begin() +
// from could run past the end.
std::vector<std::string> slice(const std::vector<std::string>& refs, std::size_t from, std::size_t count) {
    if (from >= refs.size()) return {};
    return {refs.begin() + from, refs.begin() + std::min(refs.size(), from + count)};
}

// Wraps the children in a root element that sets the list namespace as the default, so they need
// no prefix of their own. Nothing is escaped here; formRef and children must already be valid XML.
std::string listDocument(const std::string& root, const std::string& formRef, const std::string& children) {
    return "<" + root + " xmlns=\"" + kListNamespace + "\"><formRef>" + formRef + "</formRef>" + children + "</" +
           root + ">";
}

// Each test starts with a Clerk logged in, the products' list form open in that session, and the
// stored refs read as the expectation to compare answers with.
class DynamicListResourceTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        ASSERT_FALSE(clerk_.empty());
        // The form is opened with the Clerk's session, so the login has to come first; the ref it
        // returns goes into each later list request.
        formRef_ = openForm(clerk_, kListForm);
        ASSERT_FALSE(formRef_.empty());
        stored_ = storedRefs(database(), "_position");
        // The count is fixed because the first test looks for a listSize of 160, and both
        // fragments it reads, 0 to 19 and 20 to 39, must be full ones.
        ASSERT_EQ(stored_.size(), 160u);
    }
    // Without a session the Clerk's is used. The formRef is the Clerk's in either case, so passing
    // another user's session asks for a list that belongs to someone else.
    Answer query(const std::string& children, const std::string& session = {}) {
        return inSession(session.empty() ? clerk_ : session, "POST", "/qorib/dlist?cmd=query",
                         {"Content-Type: text/xml"}, listDocument("DynamicListDSQuery", formRef_, children));
    }

    std::string clerk_, formRef_;
    // Refs in _position order, which is the order expected of a list with no sorting set.
    std::vector<std::string> stored_;
};

TEST_F(DynamicListResourceTest, AListAnswersItsRowsAFragmentAtATimeInTheirStoredOrderOrSorted) {
    // Neither offset nor count is given, so this also pins down the defaults: start at row 0 and
    // answer 20 rows.
    const Answer first = query("<path>List</path>");
    ASSERT_EQ(first.status, 200) << first;
    EXPECT_TRUE(std::regex_search(first.body, std::regex(std::string("<DynamicListDSAnswer [^>]*xmlns=\"") +
                                                         kWsNamespace + "\"")))
        << first.body;
    for (const char* prefix : {"xmlns:dl=\"http://zorv.local/8.2/managed-application/dynamic-list\"",
                               "xmlns:dcsset=\"http://zorv.local/8.1/data-composition-system/settings\"",
                               "xmlns:dcscor=\"http://zorv.local/8.1/data-composition-system/core\""})
        EXPECT_NE(first.body.find(prefix), std::string::npos) << prefix << "\n" << first.body;
    EXPECT_EQ(first.body.find("xmlns:qelui"), std::string::npos) << "the demo's forms carry no interface data";
    EXPECT_EQ(answeredRefs(first.body), slice(stored_, 0, 20));
    EXPECT_NE(first.body.find("<dl:listSize>160</dl:listSize>"), std::string::npos) << first.body;
    EXPECT_NE(first.body.find("name=\"Description\""), std::string::npos) << "rows carry their values";

    const Answer next = query("<path>List</path><offset>20</offset>");
    ASSERT_EQ(next.status, 200) << next;
    EXPECT_EQ(answeredRefs(next.body), slice(stored_, 20, 20));

    // Rows with equal prices need a fixed order to be comparable, so the expected SQL breaks ties
    // by _position, ascending even though the price descends.
    const Answer sorted = query("<path>List</path><order attribute=\"Price\" descending=\"true\"/>");
    ASSERT_EQ(sorted.status, 200) << sorted;
    EXPECT_EQ(answeredRefs(sorted.body), slice(storedRefs(database(), "Price DESC, _position"), 0, 20));

    // An attribute that doesn't exist has to be refused, not ignored, or the caller would take
    // unsorted rows for sorted ones.
    const Answer unknown = query("<path>List</path><order attribute=\"NoSuchAttribute\"/>");
    EXPECT_EQ(unknown.status, 400) << unknown;
}

// The second request is the same plain query the first test sends, so the only thing that can
// change its order is the settings saved before it.
TEST_F(DynamicListResourceTest, SavedSettingsShapeTheQueriesAfterThem) {
    const Answer saved = inSession(
        clerk_, "POST", "/qorib/dlist?cmd=saveSettings", {"Content-Type: text/xml"},
        listDocument("DynamicListSettings", formRef_, "<path>List</path><order attribute=\"Price\"/>"));
    ASSERT_EQ(saved.status, 200) << saved;
    EXPECT_TRUE(saved.body.empty()) << saved.body;

    const Answer after = query("<path>List</path>");
    ASSERT_EQ(after.status, 200) << after;
    // The saved order element has no descending attribute, which has to mean ascending; the answer
    // then spells the default out as descending="false".
    EXPECT_EQ(answeredRefs(after.body), slice(storedRefs(database(), "Price ASC, _position"), 0, 20));
    EXPECT_NE(after.body.find("attribute=\"Price\" descending=\"false\""), std::string::npos) << after.body;
}

TEST_F(DynamicListResourceTest, AQueryThatNamesNoListOfTheSessionGetsNoRows) {
    EXPECT_EQ(query("").status, 400) << "an empty path";
    const Answer selection = query("<path>Selection</path>");
    EXPECT_EQ(selection.status, 400) << "an object list is no dynamic list: " << selection;

    const std::string manager = login("Manager", "manager");
    // The Manager's own session is valid, but the form ref in the document is still the Clerk's.
    const Answer foreign = query("<path>List</path>", manager);
    // Either refusal is accepted; what has to hold is that no row comes along with it.
    EXPECT_TRUE(foreign.status == 400 || foreign.status == 404) << foreign;
    EXPECT_TRUE(answeredRefs(foreign.body).empty()) << foreign.body;
    // Looks for a bare ref as well, because answeredRefs sees only refs inside row elements and
    // would miss one quoted in an error text.
    EXPECT_EQ(foreign.body.find(stored_.front()), std::string::npos) << foreign.body;
}

TEST_F(DynamicListResourceTest, TablesAreNamedByTheirTypeAndTheSettingsParameterComesEmpty) {
    // A missing cat gives the same name as cat=1. A category that doesn't fit or an id that is no
    // UUID gives an empty name, still with status 200, so a client has to look at the body to
    // tell.
    const struct {
        std::string query;
        std::string name;
    } names[] = {
        {std::string("id=") + kProductsType + "&cat=1", "Catalog.Products"},
        {std::string("id=") + kProductsType, "Catalog.Products"},
        {std::string("id=") + kProductsType + "&cat=2", ""},
        {"id=not-a-uuid&cat=1", ""},
    };
    for (const auto& c : names) {
        const Answer answer = inSession(clerk_, "GET", "/qorib/dlist?cmd=tableName&" + c.query);
        ASSERT_EQ(answer.status, 200) << c.query << answer;
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(answer.body, c.name) << c.query;
    }

    // The table is asked for in lower case while tableName answers "Catalog.Products", so the
    // lookup must not depend on case. This GET carries its request document as a body.
    const Answer info =
        inSession(clerk_, "GET", "/qorib/dlist?cmd=tableInfo", {"Content-Type: text/xml"},
                  std::string("<TableInfoRequest xmlns=\"") + kListNamespace +
                      "\"><table>catalog.products</table><presentation>true</presentation></TableInfoRequest>");
    ASSERT_EQ(info.status, 200) << info;
    EXPECT_NE(info.body.find(std::string("<typeId>") + kProductsType + "</typeId>"), std::string::npos) << info.body;
    EXPECT_NE(info.body.find("<category>1</category>"), std::string::npos) << info.body;
    EXPECT_NE(info.body.find("<listFormId>e17f264a-0108-439b-8859-403f76d9148a</listFormId>"), std::string::npos)
        << info.body;
    EXPECT_NE(info.body.find("<known>true</known><text>Products</text>"), std::string::npos) << info.body;

    const Answer param = inSession(clerk_, "GET", "/qorib/dlist?cmd=getEmptyASSParam");
    ASSERT_EQ(param.status, 200) << param;
    EXPECT_TRUE(std::regex_search(param.body, std::regex("<ULSettingsSourceFormCreationParam [^>]*xmlns=\"" +
                                                         std::string(kListNamespace) + "\"")))
        << param.body;
    EXPECT_NE(param.body.find("<isNew>true</isNew>"), std::string::npos) << param.body;
}

}  // namespace
