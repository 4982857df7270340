// The dynamic-list server in-process on the request road, against recording
// doubles of the dynamic-list serializer and service: which description is
// current while the service runs, which prefixes an answer declares, and
// what a request gets when the service cannot be made.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "RoadFixture.h"
#include "NoInfoBaseRequestContext.h"
#include "StandInCallTargets.h"
#include "host/DynamicLists.h"
#include "host/Registry.h"
#include "servers/dlist/PontrelDynamicListServerImpl.h"
#include "zorv/Request.h"

namespace zorvtest {
namespace {

using zorvcore::PontrelDynamicListServerImpl;

// The text of the thread's current call description; empty when none.
std::string currentDescription() {
    // The registry is looked up anew on each call, so the helper works from inside the service as
    // well as from the test body.
    auto* registry = core::queryService<host::IResourceRegistry>();
    auto current = core::query<zorv::IServerCallDescription>(registry->getCurrentCall().get());
    return current ? current->getText(0).toUtf8() : std::string();
}

// An object that holds a list and reports user-interface data or none: it is
// its own host and provider.
class ListHolder : public TestObject<host::IUiHostSource, host::IUiHost, host::IUiProvider> {
public:
    void getUiHost(ComPtr<core::IUnknown>& host) override {
        // The cast names the interface through which the holder is handed out; the same object
        // then answers for host, provider and user-interface object.
        host = ComPtr<core::IUnknown>(static_cast<host::IUiHost*>(this));
    }
    ComPtr<core::IUnknown> getUiProvider() override { return ComPtr<core::IUnknown>(static_cast<host::IUiProvider*>(this)); }
    ComPtr<core::IUnknown> getUiObject() override {
        // Null stands for a list object without user-interface data; the prefix test flips the
        // flag to get both kinds of answer.
        return uiData ? ComPtr<core::IUnknown>(static_cast<host::IUiProvider*>(this)) : nullptr;
    }
    bool uiData = false;
};

// Reads the request the test sets (the body is left unread); writes <rows/>.
class RecordingSerializer : public TestObject<host::IDynamicListSerializer> {
public:
    void readQueryRequest(Factory*, Reader*, Context*, host::DynamicListQueryRequest& request, bool) override {
        // Parser input is replaced by the fields below, so a test changes what the server believes
        // it has read without composing XML. The fixed name comes back in the expected description
        // "DynamicList.form/test".
        request.contextObject = object;
        request.name = "form/test";
        request.path = path;
    }
    void writeQueryAnswer(Factory*, Writer* writer, Context*, const host::DynamicListQueryResult&, bool) override {
        // The element gets no attributes here, so anything that follows "<rows " in an answer was
        // added outside this call.
        writer->writeStartElement(u"rows", {});
        writer->writeEndElement();
    }
    void readTableInfoRequest(Factory*, Reader*, Context*, host::TableInfoRequest&, bool&) override {}
    void writeTableInfo(Factory*, Writer*, Context*, const Guid&, std::uint32_t, const Guid&, bool,
                        const WString&) override {}
    void readSaveSettingsRequest(Factory*, Reader*, Context*, host::DynamicListSaveRequest& request) override {
        // Filled the same way as the query request, so that one set of expectations can cover both
        // commands.
        request.contextObject = object;
        request.name = "form/test";
        request.path = path;
    }
    // The tests take away the object or empty the path to imitate an incomplete request; by
    // default both are present, the object being set in SetUp.
    ComPtr<core::IUnknown> object;
    std::vector<WString> path{u"List"};
};

// Records the description current while it runs; throws when told.
class RecordingService : public TestObject<host::IDynamicListService> {
public:
    void getData(const host::DynamicListQueryRequest&, host::DynamicListQueryResult&, core::IUnknown*, core::IUnknown*,
                 bool, std::vector<host::Value>&, bool, bool) override {
        run();
    }
    void saveSettings(const host::DynamicListSaveRequest&) override { run(); }
    // The count and the description are taken before the throw, so a failing call leaves the same
    // evidence as a successful one.
    void run() {
        ++calls;
        during = currentDescription();
        if (fails) throw core::Exception(u"the list fails");
    }
    int calls = 0;
    std::string during;
    bool fails = false;
};

class DynamicListServerTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        bindServer<PontrelDynamicListServerImpl>(u"/qorib/dlist");
        startSeance();
        auto* platform = processObject->queryService<host::ICallTargetService>();
        ASSERT_NE(platform, nullptr);
        StandInSerializers standIns;
        standIns.dynamicList = &serializer;
        targets.emplace(platform, nullptr, standIns);
        processObject->registerService(host::ICallTargetService::iid, &*targets);
        serializer.object = ComPtr<core::IUnknown>(static_cast<host::IUiHostSource*>(&holder));
        // The provider below is a static function without a fixture pointer, so it finds the
        // running test through this slot, which is therefore filled before the provider is added.
        current() = this;
        processObject->forgetClass(host::IDynamicListService::clsid);
        processObject->addClassProvider(&makeService);
    }
    void TearDown() override {
        // Emptied before the base tears down: from here on makeService answers that the class is
        // not registered instead of reaching into a fixture that is going away.
        current() = nullptr;
        RoadFixture::TearDown();
    }

    // The body is a bare placeholder, since the recording serializer does not read it; the fresh
    // sync id keeps the POSTs of one test apart.
    Answer command(const std::string& cmd) {
        return send("POST", "/qorib/dlist?cmd=" + cmd, seance, {{"zorv-request-sync-id", std::to_string(++syncId)}},
                    std::string("<q/>"));
    }

    // A function-local static handed out by reference, so the same call serves to read the slot
    // and to assign it.
    static DynamicListServerTest*& current() {
        static DynamicListServerTest* fixture = nullptr;
        return fixture;
    }
    static core::Result makeService(core::RODE_Process&, const Guid& clsid, core::IUnknown*, const Guid& iid,
                                    void** out) {
        DynamicListServerTest* fixture = current();
        // Three cases end in the same refusal: no running fixture, a test that cleared
        // serviceMade, and a class other than the list service. Other classes must be refused
        // here, or this provider would answer for them with the wrong object.
        if (!fixture || !fixture->serviceMade || clsid != host::IDynamicListService::clsid)
            return core::kClassNotRegistered;
        // No new object is made: requests share the fixture's member, which is why its call count
        // goes on growing from one request to the next.
        return fixture->service.queryInterface(iid, out);
    }

    ListHolder holder;
    RecordingSerializer serializer;
    RecordingService service;
    bool serviceMade = true;
    // Holds a pointer to the serializer above; being declared later, it is destroyed earlier.
    std::optional<StandInCallTargetService> targets;
    int syncId = 0;
};

TEST_F(DynamicListServerTest, TheServiceRunsUnderTheListsAccessDescriptionAndTheEarlierOneComesBack) {
    for (const char* cmd : {"query", "saveSettings"}) {
        for (const bool fails : {false, true}) {
            service.fails = fails;
            // The counter is not reset between the four rounds, so the check is on its growth by
            // exactly one.
            const int before = service.calls;
            const Answer answer = command(cmd);
            EXPECT_EQ(answer.status, fails ? 500u : 200u) << cmd << answer.body;
            EXPECT_EQ(service.calls, before + 1) << cmd;
            EXPECT_EQ(service.during, "DynamicList.form/test") << cmd;
            // SetUp puts no description in place, so the earlier state to come back to is none,
            // which the helper reports as an empty text.
            EXPECT_EQ(currentDescription(), "") << cmd << (fails ? " after a failure" : "");
        }
    }
}

TEST_F(DynamicListServerTest, AListWithoutItsObjectOrPathIsRefusedBeforeTheServiceRuns) {
    serializer.path.clear();
    EXPECT_EQ(command("query").status, 400u);
    EXPECT_EQ(command("saveSettings").status, 400u);
    // The path is restored before the object is taken away, so each half of the test has a single
    // cause for its 400.
    serializer.path = {u"List"};
    serializer.object.reset();
    EXPECT_EQ(command("query").status, 400u);
    EXPECT_EQ(command("saveSettings").status, 400u);
    // One check at the end covers all four requests, because the count is never set back.
    EXPECT_EQ(service.calls, 0);
}

TEST_F(DynamicListServerTest, TheInterfacePrefixesAreDeclaredOnlyForAnObjectWithInterfaceData) {
    for (const bool uiData : {false, true}) {
        holder.uiData = uiData;
        const Answer answer = command("query");
        ASSERT_EQ(answer.status, 200u) << answer.body;
        const std::size_t dl = answer.body.find("xmlns:dl=");
        const std::size_t dcsset = answer.body.find("xmlns:dcsset=");
        const std::size_t dcscor = answer.body.find("xmlns:dcscor=");
        // Asserting the last prefix is enough for all three. A search that fails gives npos, the
        // largest value, so a missing dl or dcsset would make one of the two comparisons below
        // false.
        ASSERT_NE(dcscor, std::string::npos) << answer.body;
        EXPECT_LT(dl, dcsset);
        EXPECT_LT(dcsset, dcscor);
        for (const char* prefix : {"xmlns:qelui=", "xmlns:win=", "xmlns:web=", "xmlns:sys="})
            EXPECT_EQ(answer.body.find(prefix) != std::string::npos, uiData) << prefix << "\n" << answer.body;
        // The space after the name matters: the serializer wrote the element without attributes,
        // so "<rows " shows that the declarations were put on that element.
        EXPECT_NE(answer.body.find("<rows "), std::string::npos) << "the serializer writes the rows: " << answer.body;
    }
}

TEST_F(DynamicListServerTest, AServiceThatCannotBeMadeIsAnsweredWithAReason) {
    // makeService now answers that the class is not registered, so the server meets the failure
    // when it asks for the service and not while the service runs.
    serviceMade = false;
    for (const char* cmd : {"query", "saveSettings"}) {
        const Answer answer = command(cmd);
        EXPECT_EQ(answer.status, 500u) << cmd;
        EXPECT_NE(answer.body.find("dynamic lists of the application cannot be reached"), std::string::npos)
            << cmd << answer.body;
    }
    // The failure must not leave a description behind on the thread either.
    EXPECT_EQ(currentDescription(), "");
}

TEST(DynamicListServer, EveryCommandWithoutAnInfoBaseContextIs406) {
    // The server is called directly, without the request road, so a refusal arrives as an
    // exception and its status is read from there and not from an answer.
    PontrelDynamicListServerImpl server;
    const struct {
        std::uint32_t method;
        const char16_t* cmd;
    } commands[] = {{host::kMethodPost, u"query"},
                    {host::kMethodPost, u"saveSettings"},
                    {host::kMethodGet, u"tableName"},
                    {host::kMethodGet, u"tableInfo"},
                    {host::kMethodGet, u"getEmptyASSParam"}};
    for (const auto& c : commands) {
        // A fresh context for each command, since add() on a shared one would leave the earlier
        // cmd values in the query.
        NoInfoBaseRequestContext context;
        context.request.method = c.method;
        context.request.query.add(u"cmd", c.cmd);
        try {
            server.handleRequest(&context);
            // Reached when handleRequest returns normally, which is a failure here. An exception
            // of another type is not caught below and fails the test by itself.
            ADD_FAILURE() << "refused";
        } catch (const zorvcore::PontrelException& e) {
            EXPECT_EQ(e.getStatus(), 406) << WString(c.cmd).toUtf8();
        }
    }
}

}  // namespace
}  // namespace zorvtest
