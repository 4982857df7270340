// The object-list resource in-process with the platform's serializer and
// store, over a recording form and list kept in the seance's storage: what
// each command asks of the list, when the list is kept under its name, and
// how a search's found entries decide between answering and keeping them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "RoadFixture.h"
#include "host/Login.h"
#include "host/ManagedForms.h"
#include "host/ObjectLists.h"
#include "servers/uobjects/PontrelUObjectsServerImpl.h"

using namespace zorvtest;

namespace {

constexpr const char* kListName = "test/list";
// Shared by the start and fetch requests, which is how a fetch finds the search that a start has
// kept.
constexpr const char* kSearchId = "4e8a1c2d-7b3f-4a96-b5d0-9c1e2f3a4b5d";
// The typed value in kTextValue uses the xs and xsi prefixes, so the root element of each list
// request has to declare them.
constexpr const char* kValueNamespaces =
    " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

using Log = std::vector<std::string>;

// The list at child index 0 of the form: it logs its operations; a search
// answers row 7 at once and finds `found` entries (ids 0, 1, ...), whose
// rows are their ids plus 1000.
class RecordingList : public TestObject<host::IObjectList, host::IContextObject> {
public:
    explicit RecordingList(Log& log) : log(log) {}
    // The list has no children of its own, so a path can lead one step down from the form and no
    // further.
    ComPtr<core::IUnknown> getChild(std::uint32_t) override { return nullptr; }
    void sync() override { log.push_back("list sync"); }
    void sortRows(const std::vector<WString>& fields, const WString&) override {
        log.push_back("sortRows " + (fields.empty() ? std::string() : fields[0].toUtf8()));
    }
    host::RowNumbers findRows(const host::SearchSettings&, core::IValue* value, bool first) override {
        log.push_back("findRows " + value->getTextValue().toUtf8() + (first ? " first" : ""));
        return {3, 5};
    }
    // Logs only the number of ids, which is enough to tell one batch of 99 from several smaller
    // ones. Adding 1000 keeps these rows apart from the 7 that searchRows answers.
    host::RowNumbers fetchFoundRows(const host::SearchSettings&, core::IValue*,
                                    const std::vector<std::uint32_t>& ids) override {
        log.push_back("fetchFoundRows " + std::to_string(ids.size()));
        host::RowNumbers rows;
        for (std::uint32_t id : ids) rows.push_back(id + 1000);
        return rows;
    }
    host::RowNumbers searchRows(const host::SearchSettings&, core::IValue*, host::FoundEntries& entries) override {
        log.push_back("searchRows");
        // Ids run from 0 to found - 1, so with 99 entries the last id is 98 and its row 1098.
        for (std::uint32_t id = 0; id < found; ++id) entries.push_back({id, core::Guid()});
        return {7};
    }
    Log& log;
    std::uint32_t found = 0;
};

// The form the list name names: its own provider, taken out of the
// seance's storage when a request finds it, so that it is there afterwards
// only when the request kept it.
class RecordingForm : public TestObject<host::INamedObjectProvider, host::IContextObject, host::IManagedForm> {
public:
    explicit RecordingForm(Log& log) : log(log), list(log) {}
    void attach(host::IInfoBaseContext* context) override {
        log.push_back("attach");
        // Removes the range from the list's name to the same name, which is this one entry.
        // Without it the form would still be in the storage after the request, and formKept()
        // could not tell whether the command had put it back.
        context->getSettingsStorage()->removeRange(kListName, kListName, 0);
    }
    ComPtr<core::IUnknown> currentObject() override {
        // The cast picks one of the interface bases, since each brings its own IUnknown and a
        // direct conversion would be ambiguous.
        return ComPtr<core::IUnknown>(static_cast<host::IContextObject*>(this));
    }
    ComPtr<core::IUnknown> getChild(std::uint32_t index) override {
        log.push_back("getChild " + std::to_string(index));
        // Any index but 0 answers null, so a path to another child finds no list.
        return index == 0 ? ComPtr<core::IUnknown>(static_cast<host::IContextObject*>(&list)) : nullptr;
    }
    void sync() override { log.push_back("form sync"); }
    core::NString getReference() override { return kListName; }
    Log& log;
    // A member of the form and not a separate object, so a test can set list.found while the form
    // is in the storage. It writes to the same log, which puts the steps of both in one order.
    RecordingList list;
};

class ErrorRecords : public TestObject<host::IUserAgentInfoService> {
public:
    void describeUserAgent(WString&, const WString&, std::uint32_t) override {}
    void logError(std::int32_t severity, int line, const char* file, const core::Guid&, const core::NString&) override {
        // Severity, file and line are joined into one string, so a test can compare a whole record
        // at once.
        records.push_back(std::to_string(severity) + " " + file + ":" + std::to_string(line));
    }
    std::vector<std::string> records;
};

std::string listRequest(const std::string& root, const std::string& children) {
    return "<" + root + kValueNamespaces + "><list>" + kListName + "</list>" + children + "</" + root + ">";
}
const std::string kTextValue = "<value xsi:type=\"xs:string\">P</value>";
// Built from kTextValue when the program starts, so it has to stay below it: within a file such
// constants are initialized in the order of their definition.
const std::string kSearch =
    listRequest("ObjectListSearchStartRequest", "<path>0</path>" + kTextValue + "<searchId>" + kSearchId + "</searchId>");

// Names only the search and not the list, so a fetch has no list name by which to locate the form.
std::string fetchRequest(bool discard) {
    return std::string("<ObjectListSearchFetchRequest><searchId>") + kSearchId + "</searchId><discard>" +
           (discard ? "true" : "false") + "</discard></ObjectListSearchFetchRequest>";
}

// Reads the whitespace-separated numbers in the text of the first element whose name starts with
// `root`. An element that is absent and one without numbers both give an empty vector, so callers
// check the status or the size as well.
std::vector<int> numbersIn(const std::string& body, const std::string& root) {
    std::smatch match;
    std::vector<int> numbers;
    if (!std::regex_search(body, match, std::regex("<" + root + "[^>]*>([^<]*)</"))) return numbers;
    std::istringstream in(match[1].str());
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

class ObjectListServerTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        bindServer<zorvcore::PontrelUObjectsServerImpl>(u"/qorib/uobjects");
        processObject->registerService(host::IUserAgentInfoService::iid, &errors);
        // The seance has to exist before the form is kept, because the form goes into the storage
        // of that seance.
        startSeance();
        keepForm();
    }
    void keepForm() {
        // Stored through the IContextObject base for the same reason as in currentObject(): the
        // form has several interface bases.
        attached([&](host::ISettingsStorage& storage) { storage.put(kListName, static_cast<host::IContextObject*>(&form)); });
    }
    bool formKept() {
        bool kept = false;
        attached([&](host::ISettingsStorage& storage) { kept = storage.get(kListName) != nullptr; });
        return kept;
    }
    // Attaches the connection to the seance only while `work` runs and then detaches it with the
    // null id, so that the requests of the test find it unattached.
    template <class Work>
    void attached(Work&& work) {
        connection->attachSeance(seance, true, 0);
        work(*connection->getSettingsStorage());
        connection->attachSeance(core::kNullGuid, true, 0);
    }
    Answer command(const std::string& name, const std::string& body) {
        return send("POST", "/qorib/uobjects?cmd=" + name, seance,
                    {{"zorv-request-sync-id", std::to_string(++syncId)}, {"Content-Type", "text/xml"}}, body);
    }

    // Declared before the form, which takes a reference to it on construction.
    Log log;
    RecordingForm form{log};
    ErrorRecords errors;
    int syncId = 0;
};

TEST_F(ObjectListServerTest, WithoutAnInfoBaseContextEveryCommandIs406) {
    handler.connection = nullptr;
    // The same search body goes to every command, though it fits only one of them: the missing
    // context is answered before the body matters.
    for (const char* name : {"getFragment", "sort", "find", "asynchSearchStart", "asynchSearchFetch"})
        EXPECT_EQ(send("POST", std::string("/qorib/uobjects?cmd=") + name, core::kNullGuid, {}, kSearch).status, 406u)
            << name;
    // An empty log shows that the form was not even attached.
    EXPECT_TRUE(log.empty());
}

TEST_F(ObjectListServerTest, EachCommandAsksTheListItsOwnStepsAndKeepsItWhenItActedOnIt) {
    const struct {
        const char* name;
        std::string body;
        Log steps;
        // Whether the form is in the storage after the command. Since attach() takes it out, true
        // means for the list commands that the request stored it again.
        bool kept;
    } cases[] = {
        {"getFragment", listRequest("ObjectListFragmentRequest", "<path>0</path><indexes>4</indexes>"),
         {"attach", "getChild 0"}, false},
        {"sort", listRequest("ObjectListSortRequest", "<path>0</path><field>Code</field>"),
         {"attach", "form sync", "getChild 0", "sortRows Code", "form sync"}, true},
        {"find", listRequest("ObjectListFindRequest", "<path>0</path>" + kTextValue),
         {"attach", "form sync", "getChild 0", "findRows P", "form sync"}, true},
        {"asynchSearchStart", kSearch, {"attach", "form sync", "getChild 0", "searchRows", "form sync"}, true},
        // Never located, so never taken out of the storage either.
        {"asynchSearchFetch", fetchRequest(true), {}, true},
    };
    // A fragment only reads, so it leaves the form out of the storage and does not sync it. The
    // commands that act on the list sync the form before looking for the child and again after the
    // operation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Put back for each case, because the fragment case leaves the storage without the form.
        keepForm();
        const Answer answer = command(c.name, c.body);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(log, c.steps);
        EXPECT_EQ(formKept(), c.kept);
    }
    EXPECT_TRUE(errors.records.empty());
}

TEST_F(ObjectListServerTest, SortAnswersTheRequestsListWhenThePathLeadsToAChild) {
    const Answer sorted = command("sort", listRequest("ObjectListSortRequest", "<path>0</path><field>Code</field>"));
    ASSERT_EQ(sorted.status, 200u) << sorted.body;
    // The answer carries the name the request used for the list, here as an attribute.
    EXPECT_NE(sorted.body.find(std::string("list=\"") + kListName + "\""), std::string::npos) << sorted.body;
}

TEST_F(ObjectListServerTest, AFragmentOfNoListIsReportedAndAnsweredAllTheSame) {
    // The request has no path, so it leads to no list. The indexes 4 and 9 still come back as they
    // were sent, with the problem going to the error service instead of the status.
    const Answer fragment = command("getFragment", listRequest("ObjectListFragmentRequest", "<indexes>4 9</indexes>"));
    ASSERT_EQ(fragment.status, 200u) << fragment.body;
    EXPECT_EQ(numbersIn(fragment.body, "indexes"), (std::vector<int>{4, 9}));
    EXPECT_EQ(errors.records, (std::vector<std::string>{"5 src/PontrelUObjectsServerImpl:107"}));
}

// The boundary lies between 99 and 100. With 99 entries the answer holds row 7 and the 99 fetched
// rows, 100 in all. With 100 it holds only row 7, and the entries wait for a fetch. With none
// there is nothing to fetch, and the answer is complete.
TEST_F(ObjectListServerTest, FoundEntriesUpTo99AreAnsweredAtOnceAndFromOneHundredKept) {
    const struct {
        std::uint32_t found;
        bool complete;
        std::size_t rows;
        bool fetched;
    } cases[] = {
        {0, true, 1, false},
        {99, true, 100, true},
        {100, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        log.clear();
        keepForm();
        form.list.found = c.found;
        const Answer started = command("asynchSearchStart", kSearch);
        ASSERT_EQ(started.status, 200u) << started.body;
        EXPECT_NE(started.body.find(c.complete ? "complete=\"true\"" : "complete=\"false\""), std::string::npos);
        const std::vector<int> rows = numbersIn(started.body, "ObjectListSearchAnswer");
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.front(), 7) << "the rows searchRows answered come first";
        if (c.fetched) {
            EXPECT_EQ(rows.back(), 1098);
        }
        // The logged text includes the count, so this also checks that the 99 rows were asked for
        // in a single call.
        EXPECT_EQ(std::count(log.begin(), log.end(), "fetchFoundRows 99"), c.fetched ? 1 : 0);

        // Only a result that was not complete is kept for fetching.
        const Answer fetched = command("asynchSearchFetch", fetchRequest(false));
        // A complete search left nothing behind, so fetching it is answered like an unknown
        // search.
        EXPECT_EQ(fetched.status, c.complete ? 404u : 200u) << fetched.body;
        if (!c.complete) {
            // One fetch answers a part of the kept entries: 50 of the 100.
            EXPECT_EQ(numbersIn(fetched.body, "ObjectListSearchAnswer").size(), 50u);
        }
    }
}

TEST_F(ObjectListServerTest, ADiscardAnswersCompleteWithoutRowsAndEndsTheSearch) {
    form.list.found = 100;
    ASSERT_EQ(command("asynchSearchStart", kSearch).status, 200u);
    // The first round ends a kept search, the second finds none. Both get the same answer, so a
    // client may repeat a discard.
    for (int round = 0; round < 2; ++round) {
        const Answer discarded = command("asynchSearchFetch", fetchRequest(true));
        ASSERT_EQ(discarded.status, 200u) << discarded.body;
        EXPECT_NE(discarded.body.find("complete=\"true\""), std::string::npos);
        EXPECT_TRUE(numbersIn(discarded.body, "ObjectListSearchAnswer").empty());
    }
    // A fetch that wants rows does tell the difference: after the discard the search is gone.
    EXPECT_EQ(command("asynchSearchFetch", fetchRequest(false)).status, 404u);
}

}  // namespace
