// Command-table servers and the URL map of the registrar.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "RoadFixture.h"
#include "answers/CommandTableServer.h"
#include "core/Logger.h"
#include "module/ResourceRegistrar.h"
#include "module/UrlMap.h"
#include "module/ZorvModule.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// Drives servers that look up a request's cmd parameter in a static table of rows and call the
// member function named there. The first tests send requests through the fixture and read status
// and body, or examine the sorted table directly. Later ones create servers through the factory
// functions and let the registrar bind them to paths in a registry that records the calls.
// Instance counters, raised in constructors and lowered in destructors, show whether servers are
// ended; as they are shared by the tests of this file, the registrar test compares against a value
// taken beforehand.
int g_liveCommandServers = 0;

// Its command methods answer 200 with a text of their own, so the body tells which row was run.
// Two rows differ only in the case of their name, dup and DUP, to pin down which of them a request
// reaches.
class TestCommandServer : public CommandTableServer<TestCommandServer> {
public:
    static const Entry kTable[];
    TestCommandServer();
    ~TestCommandServer() override { --g_liveCommandServers; }

    void getFragment(zorv::IRequestContext* c) { answer(c, "getFragment"); }
    void save(zorv::IRequestContext* c) { answer(c, "save"); }
    void dupFirst(zorv::IRequestContext* c) { answer(c, "dup first row"); }
    void dupSecond(zorv::IRequestContext* c) { answer(c, "dup second row"); }

private:
    static void answer(zorv::IRequestContext* c, const std::string& text) {
        c->getResponse()->setStatus(200);
        core::write_all(c->getResponse()->getBodyStream().get(), text);
    }
};

const TestCommandServer::Entry TestCommandServer::kTable[] = {
    {host::kMethodGet, 0, u"getFragment", &TestCommandServer::getFragment},
    {host::kMethodPost, 0, u"save", &TestCommandServer::save},
    {host::kMethodGet, 0, u"dup", &TestCommandServer::dupFirst},
    {host::kMethodGet, 0, u"DUP", &TestCommandServer::dupSecond},
};

// The class declares kTable without a bound. Only from its definition above is the array type
// complete with its four rows, so the constructor that passes it on stands below.
TestCommandServer::TestCommandServer() : CommandTableServer(kTable) { ++g_liveCommandServers; }

class ShortTableServer : public CommandTableServer<ShortTableServer> {
public:
    static const Entry kTable[];
    ShortTableServer();
    void first(zorv::IRequestContext*) {}
};

// The nameless row in the middle ends the table: the row named third lies behind it and must not
// be counted.
const ShortTableServer::Entry ShortTableServer::kTable[] = {
    {host::kMethodGet, 0, u"first", &ShortTableServer::first},
    {host::kMethodGet, 0, nullptr, nullptr},
    {host::kMethodGet, 0, u"third", &ShortTableServer::first},
};

ShortTableServer::ShortTableServer() : CommandTableServer(kTable) {}

class CommandTableTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        bindServer<TestCommandServer>(u"/qorib/cmdtest");
    }
};

}  // namespace

TEST_F(CommandTableTest, DispatchChecksInTheirOrder) {
    // The rows fix the order of the checks. An unknown name gives 501 even without an infobase, a
    // known name with the wrong method gives 405 before the infobase is looked at, and a missing
    // infobase then gives 406. Without any query the infobase comes first: 406 without one, 501
    // with one. The parameter name and the command match without case but in full, so getFragmen
    // is unknown.
    struct Case {
        const char* method;
        const char* query;  // after "?", or null for none
        bool infoBase;
        std::uint32_t status;
        const char* body;
    } cases[] = {
        {"GET", "cmd=GETFRAGMENT", true, 200, "getFragment"},
        {"GET", "CMD=getFragment", true, 200, "getFragment"},
        {"GET", "cmd=getFragmen", true, 501, nullptr},
        {"GET", "cmd=", true, 501, nullptr},
        {"GET", "cmd=save", false, 405, nullptr},
        {"POST", "cmd=save", false, 406, nullptr},
        {"POST", "cmd=save", true, 200, "save"},
        {"GET", nullptr, false, 406, nullptr},
        {"GET", nullptr, true, 501, nullptr},
        {"POST", "cmd=unknown", false, 501, nullptr},
        {"GET", "cmd=dup", true, 200, "dup second row"},
    };
    for (const auto& c : cases) {
        // A null connection is what the infoBase column stands for. It is set anew for each row,
        // since the handler is shared by all of them.
        handler.connection = c.infoBase ? connection.get() : nullptr;
        std::string target = std::string("/qorib/cmdtest") + (c.query ? std::string("?") + c.query : "");
        Answer a = send(c.method, target, core::kNullGuid);
        EXPECT_EQ(a.status, c.status) << c.method << " " << target << " infobase " << c.infoBase;
        if (c.body) {
            EXPECT_EQ(a.body, c.body) << target;
        }
    }
}

TEST(CommandTables, SortedWithoutCaseAndEndingAtTheFirstRowWithoutName) {
    ShortTableServer shortTable;
    EXPECT_EQ(shortTable.commandCount(), 1u);
    TestCommandServer server;
    // Both dup rows are kept, which makes four. DUP sorts before dup, in agreement with the answer
    // "dup second row" in the dispatch test.
    ASSERT_EQ(server.commandCount(), 4u);
    std::vector<std::u16string_view> names;
    for (std::size_t i = 0; i < server.commandCount(); ++i) names.push_back(server.commandAt(i)->name);
    EXPECT_EQ(names, (std::vector<std::u16string_view>{u"DUP", u"dup", u"getFragment", u"save"}));
}

TEST(CommandTables, CreationFailureAndRefusedAggregation) {
    void* out = nullptr;
    // Makes the next allocation fail, which is the one for the server, so the factory has to
    // report the failure as a result code.
    tova::failNextAllocations(1);
    EXPECT_EQ(createNotAggregatable<TestCommandServer>(nullptr, zorv::IPontrelServer::iid, &out), core::kOutOfMemory);
    // Any outer object, whatever it implements, is refused by this factory, and out must still be
    // null afterwards.
    TestObject<core::IUnknown> outer;
    EXPECT_EQ(createNotAggregatable<TestCommandServer>(&outer, zorv::IPontrelServer::iid, &out), core::kNoAggregation);
    EXPECT_EQ(out, nullptr);
}

namespace {

// The counted variant: reference-counted and aggregatable, dispatching as the uncounted one.
class CountedCommandServer : public CountedCommandTableServer<CountedCommandServer> {
public:
    static const Entry kTable[];
    static inline int live = 0;
    CountedCommandServer();
    ~CountedCommandServer() override { --live; }
    void ping(zorv::IRequestContext* c) { c->getResponse()->setStatus(200); }
};

const CountedCommandServer::Entry CountedCommandServer::kTable[] = {
    {host::kMethodGet, 0, u"ping", &CountedCommandServer::ping},
};

CountedCommandServer::CountedCommandServer() : CommandTableServer(kTable) { ++live; }

}  // namespace

TEST_F(CommandTableTest, CountedServersCountTheirReferencesAndMayBeAggregated) {
    ComPtr<zorv::IPontrelServer> server;
    ASSERT_EQ(createAggregatable<CountedCommandServer>(nullptr, zorv::IPontrelServer::iid, server.putVoid()), core::kOk);
    EXPECT_EQ(CountedCommandServer::live, 1);
    registry->bind(u"/qorib/counted", server.get());
    EXPECT_EQ(send("GET", "/qorib/counted?cmd=ping", core::kNullGuid).status, 200u);
    EXPECT_EQ(send("POST", "/qorib/counted?cmd=ping", core::kNullGuid).status, 405u);
    ComPtr<zorv::IPontrelServer> unbound;
    // The registry hands its reference over to unbound instead of dropping it. Both that pointer
    // and server must be reset before the count can reach 0.
    registry->unbind(unbound, u"/qorib/counted");
    unbound.reset();
    server.reset();
    EXPECT_EQ(CountedCommandServer::live, 0) << "the last reference ends the server";

    // Aggregated: the outer object owns the inner identity, and the module stays locked meanwhile.
    TestObject<core::IUnknown> outer;
    // Taken before the creation because other objects may hold locks too; only the difference of
    // one belongs to the aggregated server.
    const long locks = moduleLockCount();
    ComPtr<core::IUnknown> inner;
    ASSERT_EQ(createAggregatable<CountedCommandServer>(&outer, core::IUnknown::iid, inner.putVoid()), core::kOk);
    EXPECT_EQ(moduleLockCount(), locks + 1);
    void* refused = nullptr;
    EXPECT_EQ(createAggregatable<CountedCommandServer>(&outer, zorv::IPontrelServer::iid, &refused), core::kNoAggregation)
        << "an aggregated object is handed out as its identity only";
    inner.reset();
    // This also shows that the refused creation above left no server behind.
    EXPECT_EQ(CountedCommandServer::live, 0);
    EXPECT_EQ(moduleLockCount(), locks);
}

namespace {

// Keeps two views of the bindings: bound and unbound list the calls in their order, while held
// owns the references that are bound at the moment. The pointers in bound are raw and own nothing,
// so they may be compared but not followed once a path is unbound.
class RecordingRegistry : public TestObject<host::IResourceRegistry> {
public:
    void bind(const WString& path, zorv::IPontrelServer* server) override {
        bound.emplace_back(path, server);
        held[path] = ComPtr<zorv::IPontrelServer>(server);
    }
    void unbind(ComPtr<zorv::IPontrelServer>& server, const WString& path) override {
        unbound.push_back(path);
        auto it = held.find(path);
        // The reference is copied out before the entry is erased, since erasing ends the one in
        // the map. An unknown path yields null, yet the call is still listed in unbound.
        server = it == held.end() ? nullptr : it->second;
        if (it != held.end()) held.erase(it);
    }
    bool find(const WString&, ComPtr<zorv::IPontrelServer>&, WString&) override { return false; }
    WString setBaseLocation(const WString&) override { return {}; }
    WString getBaseLocation() override { return {}; }
    void setCurrentCall(core::IUnknown*) override {}
    ComPtr<core::IUnknown> getCurrentCall() override { return {}; }
    ComPtr<core::IUnknown> getDefaultSerializationParent() override { return {}; }
    void setClientVersion(const core::Version&) override {}
    core::Version getClientVersion() override { return {}; }
    void afterCall() override {}

    std::vector<std::pair<WString, zorv::IPontrelServer*>> bound;
    std::vector<WString> unbound;
    std::map<WString, ComPtr<zorv::IPontrelServer>> held;
};

}  // namespace

TEST(ResourceRegistrarTest, BindsExistingClassesInMapOrderAndUnbindsExactlyThose) {
    TestProcess process;
    ScopedProcess scope(&process);
    const core::Guid help = core::guid("0E441AA6-E0AF-437B-91D6-521257B0A477");
    const core::Guid metadata = core::guid("05F3ADBF-0EC8-497A-8159-25A0655CCAEC");
    const core::Guid debug = core::guid("EC0F101F-1276-42B3-BC20-3438EFCD8BB4");
    // The classes are added as help, metadata, debug, but the expected paths start with metadata.
    // The order of binding thus comes from the URL map and not from this registration.
    for (const auto& id : {help, metadata, debug}) process.addClass(id, &createNotAggregatable<TestCommandServer>);

    std::vector<core::LogRecord> records;
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) { records.push_back(r); });
    RecordingRegistry registry;
    ResourceRegistrar registrar;
    const int live = g_liveCommandServers;
    registrar.registerAll(&registry);
    // The sink refers to the local records, so it must be gone before they are. Taking it away
    // here also keeps records of unregisterAll out of the count below.
    core::RODE_LoggerBase::setSink({});

    std::vector<WString> paths;
    for (auto& [path, server] : registry.bound) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<WString>{u"/qorib/metadata", u"/qorib/help", u"/qorib/debug"}));
    EXPECT_NE(registry.bound[0].second, registry.bound[1].second) << "help and metadata get objects of their own";
    EXPECT_EQ(g_liveCommandServers, live + 3);

    ASSERT_EQ(records.size(), 1u) << "one record names the paths left unbound";
    std::vector<WString> unboundPaths;
    // Splits the second property at blanks. For "a b" the first round takes "a" and leaves "b";
    // the second finds no blank, takes the whole rest and empties it, which ends the loop.
    for (std::u16string_view rest = records[0].properties[1].second; !rest.empty();) {
        auto blank = rest.find(u' ');
        unboundPaths.emplace_back(rest.substr(0, blank));
        rest = blank == rest.npos ? std::u16string_view() : rest.substr(blank + 1);
    }
    // The map has 44 paths and three are bound, which leaves 41.
    EXPECT_EQ(unboundPaths.size(), 41u);
    EXPECT_EQ(unboundPaths.front(), u"/qorsys");
    EXPECT_EQ(std::count(unboundPaths.begin(), unboundPaths.end(), WString(u"/qorib/help")), 0);

    registrar.unregisterAll(&registry);
    EXPECT_EQ(registry.unbound, paths);
    EXPECT_TRUE(registry.held.empty()) << "nothing of the module stays bound";
    EXPECT_EQ(g_liveCommandServers, live) << "the module's servers are ended with their binding";
    registrar.unregisterAll(&registry);
    EXPECT_EQ(registry.unbound.size(), paths.size()) << "a second unregisterAll has nothing to unbind";
}

TEST(ResourceRegistrarTest, UrlMapPathsAndAnalyticsPath) {
    const auto& map = urlMap();
    // Must hold before the fixed positions 30 and 38 are used below. A row added to or taken from
    // the map shifts them, along with the 41 expected in the test above.
    ASSERT_EQ(map.size(), 44u);
    EXPECT_EQ(urlMapPath(map.front()), u"/qorsys");
    EXPECT_EQ(urlMapPath(map[30]), u"/analytics") << "one slash whatever the constant starts with";
    EXPECT_EQ(urlMapPath(map.back()), u"/hs");
    EXPECT_EQ(urlMapPath(map[38]), u"/qorib/debug");
}
