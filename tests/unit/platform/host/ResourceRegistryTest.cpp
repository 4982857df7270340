// The host's registry of resource paths: which bound path answers a request
// path, bindings and their references, and the per-thread call state.
#include <gtest/gtest.h>

#include <thread>

#include "HostProcess.h"
#include "TestObjects.h"
#include "host/Registry.h"
#include "zorv/Request.h"

namespace {

using core::ComPtr;
using core::WString;

// The name serves as identity: the lookup tests compare names, so a failure prints which server
// answered instead of a bare address. Requests are accepted and ignored, because these tests only
// search, bind and count references.
struct Server final : zorvtest::TestObject<zorv::IPontrelServer> {
    explicit Server(std::u16string_view n) : name(n) {}
    void handleRequest(zorv::IRequestContext*) override {}
    WString name;
};

class HostRegistryTest : public ::testing::Test {
protected:
    // The platform services have to be registered before the query, since the registry is fetched
    // as one of them. The result is kept as a plain pointer, so it is usable only while the
    // process member lives.
    HostRegistryTest() {
        process.registerPlatformServices();
        registry = process.queryService<host::IResourceRegistry>();
    }

    // The name of the server found for the path and the bound prefix; empty
    // names when nothing is found.
    std::pair<WString, WString> lookup(const WString& path) {
        ComPtr<zorv::IPontrelServer> found;
        WString prefix;
        // A failed search yields two empty strings, so a test can compare with u"" instead of
        // checking a flag.
        if (!registry->find(path, found, prefix)) return {};
        // The cast is unchecked and holds only because the tests bind nothing but Server objects.
        // The name is copied into the pair before the reference in found is dropped.
        return {static_cast<Server*>(found.get())->name, prefix};
    }

    // The servers outlive the process, whose registry may still hold them.
    Server root{u"root"}, qorib{u"qorib"}, data{u"data"}, slash{u"slash"};
    host::HostProcess process;
    host::IResourceRegistry* registry = nullptr;
};

TEST_F(HostRegistryTest, FindsTheLongestPathEndingAtASegmentBoundary) {
    ASSERT_NE(registry, nullptr);
    registry->bind(u"/", &root);
    registry->bind(u"/qorib", &qorib);
    registry->bind(u"/qorib/data", &data);
    // A bound path may end with a slash, and the slash then takes part in the match: "/files/a" is
    // answered with prefix "/files/", while "/files" falls through to the root.
    registry->bind(u"/files/", &slash);
    struct Case {
        std::u16string_view path, server, prefix;
    } cases[] = {
        {u"/qorib", u"qorib", u"/qorib"},
        {u"/qorib/", u"qorib", u"/qorib"},
        {u"/qorib/x", u"qorib", u"/qorib"},
        {u"/qorib/x/y", u"qorib", u"/qorib"},
        {u"/qoribx", u"root", u"/"},  // not a segment of /qorib
        {u"/qorib/data", u"data", u"/qorib/data"},
        {u"/qorib/data/1/2", u"data", u"/qorib/data"},
        {u"/qorib/database", u"qorib", u"/qorib"},
        {u"/QORIB/data", u"root", u"/"},  // letter case counts
        {u"/files/a", u"slash", u"/files/"},
        {u"/files", u"root", u"/"},
        {u"/", u"root", u"/"},
        {u"/anything/else", u"root", u"/"},
    };
    for (const Case& c : cases) {
        const auto [server, prefix] = lookup(WString(c.path));
        EXPECT_EQ(server, c.server) << WString(c.path).toUtf8();
        EXPECT_EQ(prefix, c.prefix) << WString(c.path).toUtf8();
    }
}

TEST_F(HostRegistryTest, WithoutRootOnlyBoundPathsAreFound) {
    registry->bind(u"/qorib", &qorib);
    ComPtr<zorv::IPontrelServer> found;
    WString prefix;
    EXPECT_FALSE(registry->find(u"/qoribx", found, prefix));
    EXPECT_FALSE(registry->find(u"/", found, prefix));
    // An empty path is simply not found; it raises no error and is not treated as "/".
    EXPECT_FALSE(registry->find(u"", found, prefix));
    EXPECT_FALSE(found);
}

TEST_F(HostRegistryTest, PathsBoundWithoutServerAreSkipped) {
    registry->bind(u"/", &root);
    registry->bind(u"/qorib", &qorib);
    registry->bind(u"/qorib/eds", nullptr);
    // The longest match, "/qorib/eds", has no server, so the search goes on to the shorter
    // "/qorib". Once that is bound to null too, only "/" is left to answer.
    EXPECT_EQ(lookup(u"/qorib/eds/x").first, u"qorib");
    registry->bind(u"/qorib", nullptr);
    EXPECT_EQ(lookup(u"/qorib/eds/x").first, u"root");
}

TEST_F(HostRegistryTest, BindingKeepsAReferenceAndRebindingReplaces) {
    // Counts are compared with this starting value, so the test does not depend on how many
    // references a new object begins with. It also serves for data, which is built the same way.
    const int base = qorib.references;
    registry->bind(u"/qorib", &qorib);
    EXPECT_EQ(qorib.references, base + 1);
    registry->bind(u"/qorib", &data);
    EXPECT_EQ(qorib.references, base);  // the earlier server is let go
    EXPECT_EQ(lookup(u"/qorib/x").first, u"data");

    ComPtr<zorv::IPontrelServer> handed;
    registry->unbind(handed, u"/qorib");
    // The server comes out through the first argument, and handed now keeps it alive. Clearing
    // handed brings the count back to base, which shows the registry kept no reference of its own.
    EXPECT_EQ(handed.get(), static_cast<zorv::IPontrelServer*>(&data));
    EXPECT_EQ(lookup(u"/qorib/x").first, u"");
    handed = nullptr;
    EXPECT_EQ(data.references, base);

    registry->unbind(handed, u"/never");  // nothing bound: nothing handed back
    EXPECT_FALSE(handed);
}

TEST_F(HostRegistryTest, BaseLocationIsPerThread) {
    EXPECT_EQ(registry->setBaseLocation(u"/demo"), u"");
    EXPECT_EQ(registry->setBaseLocation(u"/other"), u"/demo");  // the previous value comes back
    // The "unset" start values differ from every expected result, so a thread that never stored
    // anything would fail the checks.
    WString seenByOtherThread = u"unset", previousInOtherThread = u"unset";
    std::thread other([&] {
        seenByOtherThread = registry->getBaseLocation();
        registry->setBaseLocation(u"/thread");
        previousInOtherThread = registry->setBaseLocation(u"/thread2");
    });
    // The lambda writes to locals of this function without a lock, so they may be read only after
    // the join.
    other.join();
    EXPECT_EQ(seenByOtherThread, u"");
    EXPECT_EQ(previousInOtherThread, u"/thread");
    EXPECT_EQ(registry->getBaseLocation(), u"/other");
}

TEST_F(HostRegistryTest, CurrentCallAndClientVersionArePerThreadAndCallEnds) {
    Server call{u"call"};
    const int base = call.references;
    registry->setCurrentCall(&call);
    registry->setClientVersion(core::Version(8, 3, 19, 1229));
    EXPECT_EQ(call.references, base + 1);
    bool otherSawCall = true;
    core::Version otherVersion(1, 1, 1, 1);
    std::thread other([&] {
        otherSawCall = static_cast<bool>(registry->getCurrentCall());
        otherVersion = registry->getClientVersion();
    });
    other.join();
    EXPECT_FALSE(otherSawCall);
    EXPECT_EQ(otherVersion, core::Version());
    // The inner cast names the base through which IUnknown is reached, so the pointers compared
    // refer to the same subobject.
    EXPECT_EQ(registry->getCurrentCall().get(), static_cast<core::IUnknown*>(static_cast<zorv::IPontrelServer*>(&call)));
    EXPECT_EQ(registry->getClientVersion(), core::Version(8, 3, 19, 1229));

    registry->afterCall();
    EXPECT_FALSE(registry->getCurrentCall());
    // The call object is a local that is destroyed before the registry, so the registry's
    // reference has to be gone by the end of the test.
    EXPECT_EQ(call.references, base);
    EXPECT_FALSE(registry->getDefaultSerializationParent());
}

TEST_F(HostRegistryTest, ResetEndsTheThreadsCallStateAndKeepsTheBindings) {
    Server call{u"call"};
    const int base = call.references;
    registry->bind(u"/qorib", &qorib);
    registry->setBaseLocation(u"/demo");
    registry->setCurrentCall(&call);
    registry->setClientVersion(core::Version(8, 3, 19, 1229));
    WString otherBase;
    std::thread other([&] {
        registry->setBaseLocation(u"/other");
        // The reset runs while the first thread still holds "/demo", a call and a version, so
        // state shared between threads would show up as a lost "/demo" below.
        registry->reset();
        otherBase = registry->getBaseLocation();
    });
    other.join();
    EXPECT_EQ(otherBase, u"");
    EXPECT_EQ(registry->getBaseLocation(), u"/demo") << "another thread's reset leaves this one's state";

    registry->reset();
    EXPECT_EQ(registry->getBaseLocation(), u"");
    EXPECT_FALSE(registry->getCurrentCall());
    EXPECT_EQ(call.references, base);
    EXPECT_EQ(registry->getClientVersion(), core::Version());
    EXPECT_EQ(lookup(u"/qorib/ping"), (std::pair<WString, WString>{u"qorib", u"/qorib"})) << "the bindings stay";
}

}  // namespace
