// The resolver of named context objects: what it asks of the seance's
// registry and the providers, what it keeps, releases and reports.
#include <gtest/gtest.h>

#include <map>

#include "TestObjects.h"
#include "servers/shared/ContextObjectResolver.h"

using namespace zorvcore;
using zorvtest::TestObject;
using core::ComPtr;
using core::Guid;
using core::WString;

namespace {

// Follows a name through ContextObjectResolver: the context's registry gives an entry, the entry's
// provider is attached to the context, and the provider's object is handed out. A name without a
// provider gives a null object and a record in ErrorLog. The fakes belong to the fixture or to
// other fakes and rest at one reference each, so a count of 2 means that somebody holds one and 1
// that nobody does.
class Provider : public TestObject<host::INamedObjectProvider> {
public:
    void attach(host::IInfoBaseContext* context) override { attachedTo = context; }
    ComPtr<core::IUnknown> currentObject() override { return ComPtr<core::IUnknown>(&object); }
    host::IInfoBaseContext* attachedTo = nullptr;
    TestObject<core::IUnknown> object;
};

class Registry : public TestObject<host::ISettingsStorage> {
public:
    void put(const core::NString&, core::IUnknown*) override {}
    void putInTransaction(const core::NString&, core::IUnknown*) override {}
    ComPtr<core::IUnknown> get(const core::NString& name) override {
        auto it = entries.find(name);
        // The map holds raw pointers, so an entry itself counts no reference and only the returned
        // pointer does. An unknown name gives null.
        return it == entries.end() ? nullptr : ComPtr<core::IUnknown>(it->second);
    }
    void removeRange(const core::NString&, const core::NString&, std::uint32_t) override {}
    std::map<core::NString, core::IUnknown*> entries;
};

class Context : public zorvtest::InfoBaseContextStub {
public:
    ComPtr<host::ISettingsStorage> getSettingsStorage() override { return ComPtr<host::ISettingsStorage>(&registry); }
    Guid getInfoBaseSessionId() override { return session; }
    Registry registry;
    Guid session = core::guid("0D4B5E1A-93C2-4F7E-8A61-2B5C7D9E0F13");
};

class ErrorLog : public TestObject<host::IUserAgentInfoService> {
public:
    void describeUserAgent(WString&, const WString&, std::uint32_t) override {}
    void logError(std::int32_t severity, int line, const char* file, const Guid& session,
                  const core::NString& name) override {
        records.push_back({severity, line, file, session, name});
    }
    struct Record {
        std::int32_t severity;
        int line;
        std::string file;
        Guid session;
        core::NString name;
    };
    std::vector<Record> records;
};

class ContextObjectResolverTest : public ::testing::Test {
protected:
    ContextObjectResolverTest() {
        process.addService(host::IUserAgentInfoService::iid, &log);
        // The entry "plain" is found in the registry like the others, but it does not implement
        // the provider interface, so it fails one step later than an unknown name.
        context.registry.entries = {{"form1", &first}, {"form2", &second}, {"plain", &plain}};
    }
    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope{&process};
    ErrorLog log;
    Context context;
    Provider first, second;
    TestObject<core::IUnknown> plain;  // registered, but no provider
};

TEST_F(ContextObjectResolverTest, ANameGivesTheObjectOfItsProviderAttachedToTheContext) {
    auto resolver = ContextObjectResolver::create(&context);
    ComPtr<core::IUnknown> object;
    resolver->resolve(object, "form1");
    EXPECT_EQ(object.get(), static_cast<core::IUnknown*>(&first.object));
    EXPECT_EQ(first.attachedTo, &context);
    EXPECT_EQ(resolver->lastProvider(), &first);
    EXPECT_EQ(first.object.references, 2) << "the object is handed out with a reference";
    EXPECT_EQ(first.references, 2) << "the resolver keeps its provider";
    EXPECT_TRUE(log.records.empty());

    resolver->resolve(object, "form2");
    EXPECT_EQ(resolver->lastProvider(), &second);
    EXPECT_EQ(first.references, 1) << "the provider before is released";
    // The same variable now holds the object of form2 and so gave up its reference to this one.
    // The count of 1 also shows that the resolver keeps the provider, not the object.
    EXPECT_EQ(first.object.references, 1);
}

TEST_F(ContextObjectResolverTest, ANameOfNoProviderIsReportedAndReleasesTheProviderBefore) {
    auto resolver = ContextObjectResolver::create(&context);
    ComPtr<core::IUnknown> object;
    resolver->resolve(object, "form1");
    // The first name has no entry at all, the second has an entry that is no provider. Both must
    // end alike, and form1 was resolved before so that there is a provider to release.
    for (const char* name : {"closed", "plain"}) {
        resolver->resolve(object, name);
        // On the first round the variable still held the object of form1, so a failed lookup has
        // to clear it and not merely leave it alone.
        EXPECT_FALSE(object) << name;
        EXPECT_EQ(resolver->lastProvider(), nullptr) << name;
    }
    EXPECT_EQ(first.references, 1);
    EXPECT_EQ(plain.references, 1) << "what the registry gave is not kept";
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].severity, 5);
    // Severity and line are compared as exact numbers, so a change to either in the resolver's
    // report has to be made here too.
    EXPECT_EQ(log.records[0].line, 210);
    EXPECT_EQ(log.records[0].session, context.session);
    EXPECT_EQ(log.records[0].name, "closed");
    EXPECT_EQ(log.records[1].name, "plain");
}

TEST_F(ContextObjectResolverTest, TheLastReferenceReleasesTheProviderOnce) {
    {
        auto resolver = ContextObjectResolver::create(&context);
        ComPtr<core::IUnknown> object;
        resolver->resolve(object, "form2");
        EXPECT_EQ(second.references, 2);
        // The query adds a second reference to the resolver, so the reset below drops one of two
        // and destroys nothing yet.
        ComPtr<host::IContextObjectResolver> kept = core::query<host::IContextObjectResolver>(resolver.get());
        resolver.reset();
        EXPECT_EQ(second.references, 2) << "a serializer's reference keeps the resolver";
    }
    // The end of the block released the resolver and the object. A provider released twice would
    // show 0 here, and one not released would show 2.
    EXPECT_EQ(second.references, 1);
    EXPECT_EQ(second.object.references, 1);
}

}  // namespace
