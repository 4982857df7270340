// Where a module's client-callable methods come from: the client-support
// object as the client module tree places the module, the command
// interface's list, or the module's runtime for a seance that is no client.
#include <gtest/gtest.h>

#include "TestObjects.h"
#include "answers/MethodRef.h"
#include "errors/PontrelException.h"
#include "servers/shared/ClientMethodDefinitions.h"

using namespace zorvcore;
using zorvtest::TestObject;

namespace {

// Checks which source collectClientMethodDefs asks for a module's methods. The fixture registers
// fakes in a TestProcess, collect() makes one call, and the tests then read the calls that
// TreeSupport recorded. References built here differ only in the first byte of firstId, so one
// small number names a module in the tree, in a request and in the expected arguments. The tree
// and the command interface each answer with a method name of their own, which tells the two paths
// apart.
host::MethodRef ref(std::uint8_t id) {
    host::MethodRef r;
    r.kind = 2;
    r.firstId.bytes[0] = id;
    return r;
}

// Sets only the reference; children are added by the caller once the node is in place.
host::ModuleDefsEntry entry(std::uint8_t id) {
    host::ModuleDefsEntry e;
    e.descriptor.ref = ref(id);
    return e;
}

// The tree: root 1 (child 2); list1: 3 (child 4); list2: 5 (children 6 and
// 3); list3: 8.
class TreeSupport : public TestObject<host::IClientSupport> {
public:
    void listClientModules(host::IInfoBaseContext*, host::ModuleDefsAnswer& answer, bool client, bool) override {
        // Leaves the answer empty unless the client tree is asked for, so a lookup with client
        // false would place no module and the tree test would fail.
        if (!client) return;
        answer.root = entry(1);
        answer.root.children.push_back(entry(2));
        answer.list1.push_back(entry(3));
        answer.list1[0].children.push_back(entry(4));
        answer.list2.push_back(entry(5));
        answer.list2[0].children.push_back(entry(6));
        // Module 3 is also the entry of list1, so it has two places in the tree. The one that is
        // found shows which list is searched first.
        answer.list2[0].children.push_back(entry(3));
        answer.list3.push_back(entry(8));
    }
    void getModuleMethodDefs(const host::MethodRef& first, const host::MethodRef& second, host::IInfoBaseContext*,
                             std::vector<host::MethodDef>& definitions, bool webClient) override {
        // Keeps the owner and the child just as they were passed, one record for each call, so a
        // test can also prove that no call was made.
        calls.push_back({first, second, webClient});
        definitions.push_back({u"FromTree", 1, {}, 0});
    }
    void getMethodDefs(const host::MethodRef& r, host::IInfoBaseContext*, std::vector<host::MethodDef>& definitions,
                       bool) override {
        commandInterfaceCalls.push_back(r);
        definitions.push_back({u"FromCommands", 0, {}, 0});
    }
    struct Call {
        host::MethodRef first, second;
        bool webClient;
    };
    std::vector<Call> calls;
    std::vector<host::MethodRef> commandInterfaceCalls;
};

class Resolver : public TestObject<host::IModuleIdResolver> {
public:
    WString formatModuleRef(const host::MethodRef& r) override { return core::to_string(r.firstId); }
    bool parseModuleRef(const WString&, host::MethodRef&) override { return false; }
};

class Hash : public TestObject<host::IHashCalculator> {
public:
    void addBytes(const void*, std::size_t size) override { fed += size; }
    void addText(const WString& text) override { fed += text.size(); }
    // The digest depends only on how much was fed, not on the content. Its first byte is the low
    // byte of the count, so 300 would give 44, and the other fifteen bytes are zero.
    std::array<std::uint8_t, 16> getDigest() override { return {static_cast<std::uint8_t>(fed)}; }
    std::size_t fed = 0;
};

// No metadata: a module found nowhere else has no runtime.
class NoViews : public TestObject<host::IMetadataViewService> {
public:
    core::ComPtr<host::IMetadataView> getMetadataView(core::IUnknown*) override { return nullptr; }
};

class Client : public zorvtest::InfoBaseContextStub {
public:
    void getClientApplicationName(WString& name) override { name = kind; }
    // Read anew on each call, so a test can change the kind of client between two calls on the
    // same context.
    WString kind = u"WebClient";
};

class NoSerializer : public TestObject<host::IModulesSerializer> {
public:
    // Reports success without touching the definition, so a method name seen by a test comes from
    // TreeSupport.
    bool describeMethod(host::IModuleRuntime*, std::int32_t, host::MethodDef&) override { return true; }
    void writeMethodDefs(host::IDataObjectFactory*, xml2::IXmlWriter*, kebo::IKeboSerializationContext*,
                         const std::vector<host::MethodDef>&) override {}
    void writeModulesDef(host::IDataObjectFactory*, xml2::IXmlWriter*, kebo::IKeboSerializationContext*,
                         const host::ModuleDefsAnswer&) override {}
    void readMethodCall(host::IDataObjectFactory*, xml2::IXmlReader*, kebo::IKeboSerializationContext*,
                        host::MethodCallRecord&) override {}
    void writeMethodCallAnswer(host::IDataObjectFactory*, xml2::IXmlWriter*, kebo::IKeboSerializationContext*,
                               const host::MethodDef&, const host::MethodCallRecord&) override {}
};

class ClientMethodDefinitionsTest : public ::testing::Test {
protected:
    ClientMethodDefinitionsTest() {
        process.addService(host::IClientSupport::iid, &support);
        process.addService(host::IMetadataViewService::iid, &views);
        process.addInstance(host::IModuleIdResolver::clsid, &resolver);
        process.addInstance(host::IHashCalculator::clsid, &hash);
    }
    // Runs one call with a zeroed digest and an empty list. The digest is dropped, so the tests
    // judge only the definitions and the recorded calls; an exception goes through to the caller.
    std::vector<host::MethodDef> collect(const host::MethodRef& r, bool commandInterface = false) {
        std::vector<host::MethodDef> definitions;
        ClientMethodDefinitions::Digest digest{};
        ClientMethodDefinitions::collectClientMethodDefs(digest, &context, &request, serializer, r, commandInterface,
                                                         definitions);
        return definitions;
    }
    zorvtest::TestProcess process;
    // Takes the address of process, which therefore has to be declared first: members are
    // constructed in the order of their declaration.
    zorvtest::ScopedProcess scope{&process};
    TreeSupport support;
    NoViews views;
    Resolver resolver;
    Hash hash;
    Client context;
    zorvtest::FakeHttpRequest request;
    NoSerializer serializer;
};

TEST_F(ClientMethodDefinitionsTest, TheTreeFixesTheOwnerOfTheRequestedModule) {
    const host::MethodRef none;
    const struct {
        std::uint8_t requested;
        std::uint8_t first;   // 0: none
        std::uint8_t second;  // 0: none
    } cases[] = {
        {1, 1, 0},  // the root itself
        {2, 1, 2},  // a child of the root: the root owns it
        {5, 5, 0},  // a list entry itself
        {6, 5, 6},  // a child of a list entry: the entry owns it
        {3, 5, 3},  // the second list is searched before the first
        {4, 3, 4},
    };
    for (const auto& c : cases) {
        // The support object lives for the whole test, so without clearing, calls[0] would still
        // be the call of the first case.
        support.calls.clear();
        // at(0) throws on an empty list, so a module that gets no definitions fails the test
        // instead of being read past the end.
        EXPECT_EQ(collect(ref(c.requested)).at(0).name, u"FromTree") << int(c.requested);
        ASSERT_EQ(support.calls.size(), 1u) << int(c.requested);
        // A comparison result of 0 means equal. A 0 in the table is turned into the default
        // reference, because ref(0) would still set kind to 2.
        EXPECT_EQ(compareMethodDefEntry(support.calls[0].first, c.first ? ref(c.first) : none), 0) << int(c.requested);
        EXPECT_EQ(compareMethodDefEntry(support.calls[0].second, c.second ? ref(c.second) : none), 0)
            << int(c.requested);
        EXPECT_TRUE(support.calls[0].webClient);
    }
}

TEST_F(ClientMethodDefinitionsTest, WhatTheTreeDoesNotPlaceNeedsARuntime) {
    for (const std::uint8_t outside : {8, 9}) {  // the third list is not searched
        try {
            collect(ref(outside));
            ADD_FAILURE() << "no runtime: 404";
        } catch (const PontrelException& e) {
            // The status is part of the expectation, which is why the exception is caught here and
            // not just expected.
            EXPECT_EQ(e.getStatus(), 404);
        }
        EXPECT_TRUE(support.calls.empty());
    }
}

TEST_F(ClientMethodDefinitionsTest, TheCommandInterfaceAsksForItsOwnListAndNoClientForNone) {
    // Module 5 does have a place in the tree, so the empty list of tree calls below shows that the
    // command interface flag goes before the tree search.
    EXPECT_EQ(collect(ref(5), true).at(0).name, u"FromCommands");
    EXPECT_EQ(support.commandInterfaceCalls.size(), 1u);
    EXPECT_TRUE(support.calls.empty());

    context.kind = u"ThinClient";  // no client: the tree is not asked
    // Module 1 is the root that a web client finds, so the failure comes from the kind of client
    // and not from the reference.
    EXPECT_THROW(collect(ref(1)), PontrelException);
    EXPECT_TRUE(support.calls.empty());
    // The kind is still ThinClient here, so this says nothing about how a web client's empty
    // reference is handled.
    EXPECT_THROW(collect(host::MethodRef()), PontrelException) << "a reference that names no module";
}

}  // namespace
