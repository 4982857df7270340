// The modules resource in-process against the stand-in runtime: what a call
// leaves behind (the call flag, the current call description), module lines,
// where method definitions come from and how long they may be kept, and the
// refusal of a request without an infobase context.
#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "NoInfoBaseRequestContext.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "host/CallFlagService.h"
#include "servers/modules/PontrelInfoBaseModulesServer.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

constexpr const char* kPricing = "2:8c3d5e27-61f4-4a9b-b0d8-7e2f9a14c562";
constexpr const char* kClientUtilities = "2:2f1a6c84-3b7e-4d15-9a02-c6e8d4b7f311";
// The part after "2:" has to match the id of the Notes module that SetUp adds to the
// configuration.
constexpr const char* kNotes = "2:6a0f3c1e-9d42-4b7e-8c15-2e7d9b4f0a63";

// The call flag of the process, recording what was current when it was set.
class RecordingCallFlag : public CountedObject<host::ICallFlagService> {
public:
    explicit RecordingCallFlag(host::IResourceRegistry* registry) : registry_(registry) {}
    // Notes the call description that is current at the moment of the change, so a test can see
    // that the description was in place before the flag was set and still there when it was
    // cleared.
    void setFlag(bool value) override {
        flag = value;
        auto current = core::query<zorv::IServerCallDescription>(registry_->getCurrentCall().get());
        events.push_back((value ? "set under " : "cleared under ") + (current ? current->getText(0).toUtf8() : "none"));
    }
    bool getFlag() override { return flag; }
    bool flag = false;
    std::vector<std::string> events;

private:
    // A plain pointer that is not owned; the registry has to outlive this object.
    host::IResourceRegistry* registry_;
};

// Builds the body of a module call. The parameters are inserted as they are, so a caller passes
// whole parameter elements, or an empty string for none.
std::string methodCall(const std::string& method, const std::string& parameters) {
    return "<MethodCall xmlns=\"http://zorv.local/8.2/managed-application/modules\""
           " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<method>" + method + "</method>" + parameters + "</MethodCall>";
}

// Runs the modules resource over the demo configuration extended by the Notes module, with the
// process's call flag replaced by a recording one.
class ModulesServerTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        // The demo with one more client module whose text is given, CR LF line ends included.
        std::string description = demoConfiguration();
        // In a raw string the \r and \n stay as JSON escapes and become line ends only when the
        // configuration is parsed. The trailing comma joins this module to the one that follows
        // it.
        const std::string notes = R"({"id": "6a0f3c1e-9d42-4b7e-8c15-2e7d9b4f0a63", "name": "Notes", "client": true,
            "server": false, "methods": [{"name": "Note", "body": "1"}], "source": "first\r\nsecond\nthird"}, )";
        // The searched text is 12 characters long, so the new module lands right after the
        // bracket, as the first in the list. The demo text has to contain exactly this spelling.
        description.insert(description.find("\"modules\": [") + 12, notes);
        reopenWithConfiguration(description);
        bindServer<PontrelInfoBaseModulesServer>(u"/qorib/modules");
        startSeance();
        flag = core::ComPtr<RecordingCallFlag>(new RecordingCallFlag(registry));
        processObject->registerService(host::ICallFlagService::iid, flag.get());
    }
    Answer get(const std::string& target) { return send("GET", target, seance); }
    Answer call(const std::string& body) {
        return send("POST", std::string("/qorib/modules/call?id=") + kPricing, seance,
                    {{"zorv-request-sync-id", std::to_string(++syncId)}}, body);
    }
    core::ComPtr<RecordingCallFlag> flag;
    int syncId = 0;
};

TEST_F(ModulesServerTest, ACallRunsFlaggedUnderItsDescriptionAndLeavesBothAsTheyWere) {
    // A description made current beforehand, so that restoring it can be told apart from merely
    // clearing the current call.
    auto before = serverCallDescriptions().createText(u"before");
    registry->setCurrentCall(before.get());
    // The second body gives a string where the method needs a number, so the call fails with 500;
    // the flag and the description have to be restored on that path too.
    const struct {
        const char* name;
        std::string body;
        std::uint32_t status;
    } cases[] = {
        {"answered", methodCall("Total", "<parameter><value xsi:type=\"xs:decimal\">3</value></parameter>"), 200},
        {"failing", methodCall("Total", "<parameter><value xsi:type=\"xs:string\">x</value></parameter>"), 500},
    };
    for (const auto& c : cases) {
        flag->events.clear();
        const Answer answer = call(c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << answer.body;
        // Setting and clearing make exactly two events; the size is asserted because both are
        // indexed below.
        ASSERT_EQ(flag->events.size(), 2u) << c.name;
        EXPECT_NE(flag->events[0].find("set under CommonModule.Call : Pricing.Total"), std::string::npos)
            << flag->events[0];
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(flag->events[1].rfind("cleared under CommonModule.Call", 0), 0u) << flag->events[1];
        EXPECT_FALSE(flag->flag) << c.name;
        // Compares object identity: the very description set above has to be current again, not an
        // equal one.
        EXPECT_EQ(registry->getCurrentCall().get(), static_cast<core::IUnknown*>(before.get())) << c.name;
    }
    EXPECT_NE(call(methodCall("Total", "<parameter><value xsi:type=\"xs:decimal\">3</value></parameter>")).body.find(
                  ">3</value></result>"),
              std::string::npos)
        << "the default quantity 1 applies";
    flag->events.clear();
    // The method is looked up before the flag is set, so the refusal with 405 leaves no event.
    EXPECT_EQ(call(methodCall("Unknown", "")).status, 405u);
    EXPECT_TRUE(flag->events.empty()) << "an unknown method is never flagged";
    // The test made this description current itself, so it takes it back before its own reference
    // goes.
    registry->setCurrentCall(nullptr);
}

TEST_F(ModulesServerTest, ALineLosesItsLineEndAndALineTheTextLacksIsNotFound) {
    const std::string line = std::string("/qorib/modules/srcLine?id=") + kNotes;
    // Lines count from 1 and the text has three, so 4 is not found, and neither is a missing or
    // non-numeric number. The parameter name is matched in any case.
    const struct {
        std::string query;
        std::uint32_t status;
        std::string body;
    } cases[] = {
        {"&line=1", 200, "first"},  {"&line=2", 200, "second"}, {"&line=3", 200, "third"},
        {"&line=4", 404, ""},       {"", 404, ""},             {"&line=x", 404, ""},
        {"&LINE=2", 200, "second"},
    };
    for (const auto& c : cases) {
        const Answer answer = get(line + c.query);
        EXPECT_EQ(answer.status, c.status) << c.query;
        if (c.status == 200) {
            EXPECT_EQ(answer.body, c.body) << c.query;
        }
    }
    const Answer whole = get(std::string("/qorib/modules/src?id=") + kNotes);
    // The source mixes CR LF and LF, and the whole text comes back with CR LF throughout: the bare
    // LF after "second" gains a CR.
    EXPECT_EQ(whole.body, "first\r\nsecond\r\nthird");
}

TEST_F(ModulesServerTest, MethodDefinitionsMayBeKeptOnlyForAVersionedReference) {
    const std::string defs = std::string("/qorib/modules/defs?id=") + kPricing;
    const std::string versioned = defs + ";v=0102030405060708090a0b0c0d0e0f1011121314";
    // The long lifetime needs both the version in the reference and the sysver parameter; either
    // alone gives no-cache. Its 31536000 seconds are 365 days, which is fit only for an address
    // that changes with the content.
    const struct {
        std::string target;
        const char* cacheControl;
    } cases[] = {
        {defs, "private, no-cache"},
        {defs + "&sysver=1", "private, no-cache"},
        {versioned, "private, no-cache"},
        {versioned + "&sysver=1", "private, max-age=31536000, immutable"},
    };
    for (const auto& c : cases) {
        const Answer answer = get(c.target);
        ASSERT_EQ(answer.status, 200u) << c.target << answer.body;
        EXPECT_EQ(answer.header("Cache-Control"), c.cacheControl) << c.target;
        EXPECT_NE(answer.body.find("name=\"AddTax\""), std::string::npos);
        EXPECT_EQ(answer.body.find("RoundedPrice"), std::string::npos) << "not exported";
    }
}

TEST_F(ModulesServerTest, AClientModuleIsDescribedByItsClientMethodsForAnyClient) {
    const std::string defs = std::string("/qorib/modules/defs?id=") + kClientUtilities;
    const Answer web = get(defs);
    ASSERT_EQ(web.status, 200u) << web.body;
    // get sends whatever seance is current in the fixture, so replacing it here makes the next
    // request come from another kind of client.
    seance = connection->createSeance(u"ThinClient");  // no client of the module tree: its built runtime
    const Answer thin = get(defs);
    ASSERT_EQ(thin.status, 200u) << thin.body;
    for (const Answer* answer : {&web, &thin}) EXPECT_NE(answer->body.find("name=\"FullName\""), std::string::npos);
    // Equal tags show that the digest depends on the methods described and not on the client that
    // asked.
    EXPECT_EQ(web.header("ETag"), thin.header("ETag")) << "the same methods, the same digest";
}

TEST(ModulesServer, WithoutAnInfoBaseContextTheAnswerIs406AndACommandIsNotImplemented) {
    PontrelInfoBaseModulesServer server;
    NoInfoBaseRequestContext context;
    // A plain path without a command, so the request gets as far as the check for an infobase and
    // is refused with 406.
    context.path = u"/defs";
    context.request.method = host::kMethodGet;
    try {
        server.handleRequest(&context);
        ADD_FAILURE() << "refused";
    } catch (const PontrelException& e) {
        EXPECT_EQ(e.getStatus(), 406);
    }
    // The same context, now with a command: the answer changes to 501, so commands are refused
    // before the infobase is looked for.
    context.request.query.add(u"cmd", u"defs");
    try {
        server.handleRequest(&context);
        ADD_FAILURE() << "refused";
    } catch (const PontrelException& e) {
        EXPECT_EQ(e.getStatus(), 501);
    }
}

}  // namespace
