// The process services of modules over a file infobase (metadata views,
// module lookup, client support), its owners of modules, and the session
// services of its connections.
#include "ModulesFixture.h"
#include "host/InfoBase.h"

namespace backend_test {
namespace {

using core::WString;

// Kind 2 together with an id in firstId names a module; the other fields keep their defaults. The
// tests below pass a plain MethodRef{} where a reference to no module is wanted.
host::MethodRef moduleRef(const Guid& id) {
    host::MethodRef ref;
    ref.kind = 2;
    ref.firstId = id;
    return ref;
}

TEST_F(ModulesTest, MetadataViewsOfTheRootAndOfAModule) {
    const auto connection = open();
    auto* views = process.queryService<host::IMetadataViewService>();
    ASSERT_NE(views, nullptr);
    // One service answers for both the root and a module, and the two views differ: the root
    // searches by class and id and has a null source key, while a module's view gives the module's
    // own id as its key.
    const auto root = views->getMetadataView(connection->getMetadataRoot().get());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->hasClass(host::kCommonModuleMetadataClassId));
    EXPECT_FALSE(root->hasClass(core::create_UUID()));
    EXPECT_TRUE(root->getModuleSourceKey().isNull());
    const auto calc = root->findObject(host::kCommonModuleMetadataClassId, kCalc);
    const auto info = core::query<host::ICommonModuleInfo>(calc.get());
    ASSERT_TRUE(info);
    EXPECT_TRUE(core::query<host::ICommonModule>(calc.get()));
    // The id alone is not enough: kCalc exists, but the search under a class other than its own
    // finds nothing.
    EXPECT_FALSE(root->findObject(core::create_UUID(), kCalc)) << "another class";
    EXPECT_FALSE(root->findObject(host::kCommonModuleMetadataClassId, core::create_UUID()));

    const auto view = views->getMetadataView(calc.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->getModuleSourceKey(), kCalc);
    // This argument is a live object and is refused for what it is; the null on the next line has
    // to give an empty view as well.
    EXPECT_FALSE(views->getMetadataView(connection->getConfigurationObject().get())) << "not a metadata object";
    EXPECT_FALSE(views->getMetadataView(nullptr));

    // The description has no "modules", so the root does not even know the class. The temporary
    // connection lives until the end of the full expression, which is long enough for the view to
    // be asked.
    EXPECT_FALSE(views->getMetadataView(openOther(R"({"name": "Empty", "versionCode": 1})")->getMetadataRoot().get())
                     ->hasClass(host::kCommonModuleMetadataClassId))
        << "a configuration without common modules";
}

TEST_F(ModulesTest, TheInterfaceFlagIsTheInterfaceVariantFromVariantEightOn) {
    auto* views = process.queryService<host::IMetadataViewService>();
    ASSERT_NE(views, nullptr);
    // The cases lie on both sides of the threshold: 1 and 7 give 0, while 8 and 16 come back as
    // they are.
    const struct {
        const char* variant;
        std::uint32_t flag;
    } cases[] = {{"1", 0}, {"7", 0}, {"8", 8}, {"16", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // The variant is text because it is pasted into the JSON as a bare number: "8" makes the
        // description end in "interfaceVariant": 8}. openOther gives each case an infobase of its
        // own.
        const auto connection =
            openOther(std::string(R"({"name": "V", "versionCode": 1, "interfaceVariant": )") + c.variant + "}");
        EXPECT_EQ(views->getMetadataView(connection->getMetadataRoot().get())->getInterfaceFlag(), c.flag);
    }
}

TEST_F(ModulesTest, CommonModulesTellTheirKeyAndFlags) {
    const auto connection = open();
    auto* lookup = process.queryService<host::IModuleLookupService>();
    ASSERT_NE(lookup, nullptr);
    // The expected flags follow from modulesDescription(): Calc sets serverCall, Forms and Both
    // set client, and Back sets neither, so both of its flags are false. A change to the
    // description has to be made here too.
    const struct {
        Guid id;
        bool client, serverCall;
    } cases[] = {{kCalc, false, true}, {kForms, true, false}, {kBoth, true, false}, {kBack, false, false}};
    for (const auto& c : cases) {
        const auto info = core::query<host::ICommonModuleInfo>(lookup->findModule(connection.get(), moduleRef(c.id)).get());
        // A failed assertion leaves the whole test, so info is not used when the lookup found
        // nothing, and the remaining cases do not run.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->getKey(), c.id);
        EXPECT_EQ(info->hasClientFlagA(), c.client);
        EXPECT_FALSE(info->hasClientFlagB());
        EXPECT_EQ(info->allowsServerCall(), c.serverCall);
    }
    EXPECT_FALSE(lookup->findModule(connection.get(), host::MethodRef{})) << "a reference to no module";
    EXPECT_FALSE(lookup->findModule(connection.get(), moduleRef(core::create_UUID())));
    EXPECT_FALSE(lookup->findModule(nullptr, moduleRef(kCalc)));
    // A context that is not null can fail the lookup too: the reference that resolves through the
    // open connection finds nothing through this stub.
    zorvtest::InfoBaseContextStub withoutConfiguration;
    EXPECT_FALSE(lookup->findModule(&withoutConfiguration, moduleRef(kCalc)));
}

TEST_F(ModulesTest, TheClientModuleTreeListsTheClientsModules) {
    const auto connection = open();
    auto* support = process.queryService<host::IClientSupport>();
    ASSERT_NE(support, nullptr);
    // The service fills the answer in place, so each call gets a new one; otherwise entries of an
    // earlier call could satisfy the checks.
    host::ModuleDefsAnswer none;
    // The third argument decides whether anything is listed. False leaves the answer as it was
    // made, even with true as the fourth; the next call swaps the two and gets a filled answer.
    support->listClientModules(connection.get(), none, false, true);
    EXPECT_TRUE(none.list1.empty());
    EXPECT_EQ(none.root.descriptor.ref.kind, 0u) << "without a client the answer stays empty";

    host::ModuleDefsAnswer answer;
    support->listClientModules(connection.get(), answer, true, false);
    EXPECT_EQ(answer.flags, 0u);
    // The root of the tree has kind 1, the modules in the list have kind 2, the same kind that
    // moduleRef sets.
    EXPECT_EQ(answer.root.descriptor.ref.kind, 1u);
    EXPECT_FALSE(answer.root.descriptor.ref.firstId.isNull());
    EXPECT_EQ(answer.root.descriptor.text1, u"Configuration");
    EXPECT_EQ(answer.root.descriptor.text2, u"Shop");
    EXPECT_TRUE(answer.root.children.empty());
    // Forms and Both are the modules with "client": true, and they come in the order of the
    // description; Calc and Back are left out. The size is asserted because the lines below index
    // the list.
    ASSERT_EQ(answer.list1.size(), 2u);
    EXPECT_EQ(answer.list1[0].descriptor.ref.kind, 2u);
    EXPECT_EQ(answer.list1[0].descriptor.ref.firstId, kForms);
    EXPECT_EQ(answer.list1[0].descriptor.text1, u"Forms");
    EXPECT_EQ(answer.list1[0].descriptor.value, 0u);
    EXPECT_EQ(answer.list1[1].descriptor.ref.firstId, kBoth);
    EXPECT_TRUE(answer.list2.empty());
    EXPECT_TRUE(answer.list3.empty());

    host::ModuleDefsAnswer other;
    support->listClientModules(openOther(R"({"name": "Other", "versionCode": 1})").get(), other, true, true);
    // Two configurations with different names share the root id, so it cannot tell infobases
    // apart; the name in text2 does.
    EXPECT_EQ(other.root.descriptor.ref.firstId, answer.root.descriptor.ref.firstId) << "a fixed id";
    EXPECT_EQ(other.root.descriptor.text2, u"Other");
    EXPECT_TRUE(other.list1.empty());
}

TEST_F(ModulesTest, ClientsAreToldTheMethodsTheyMayCall) {
    const auto connection = open();
    auto* support = process.queryService<host::IClientSupport>();
    ASSERT_NE(support, nullptr);
    // Reduces the definitions to their names in the order received, so the comparisons below check
    // the order as well as the contents.
    const auto names = [](const std::vector<host::MethodDef>& definitions) {
        std::vector<WString> result;
        for (const host::MethodDef& d : definitions) result.push_back(d.name);
        return result;
    };
    // Calc's OnClient is exported but AtClient, so clients cannot call it on the server. In Forms,
    // a client module, it is the AtServer method Check that drops out. Methods without a
    // directive, Touch and Plain, stay in both lists. Hidden has "export": false and is in
    // neither. Back has no client or serverCall flag, so Secret is exported but not callable.
    const struct {
        const char* name;
        Guid module;
        std::vector<WString> callable;
        std::vector<WString> exported;
    } cases[] = {
        {"called on the server", kCalc, {u"Total", u"AddTax", u"Touch"}, {u"Total", u"AddTax", u"Touch", u"OnClient"}},
        {"client", kForms, {u"Title", u"Plain"}, {u"Title", u"Check", u"Plain"}},
        {"client and server", kBoth, {u"Twice"}, {u"Twice"}},
        {"server only", kBack, {}, {u"Secret"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<host::MethodDef> callable;
        // The second reference names no module here, so the first one decides whose methods are
        // told.
        support->getModuleMethodDefs(moduleRef(c.module), host::MethodRef{}, connection.get(), callable, false);
        EXPECT_EQ(names(callable), c.callable);
        std::vector<host::MethodDef> exported;
        support->getMethodDefs(moduleRef(c.module), connection.get(), exported, false);
        EXPECT_EQ(names(exported), c.exported);
    }
    std::vector<host::MethodDef> second;
    // Back alone would give an empty list, as the loop has shown, so the three methods found here,
    // Total, AddTax and Touch, can come from nowhere but the second reference.
    support->getModuleMethodDefs(moduleRef(kBack), moduleRef(kCalc), connection.get(), second, true);
    ASSERT_EQ(second.size(), 3u) << "the second reference, when it names a module";
    EXPECT_EQ(second[1].name, u"AddTax");
    EXPECT_EQ(second[1].isFunction, 1);
    ASSERT_EQ(second[1].parameters.size(), 4u);
    // The parameters of AddTax are Amount, Rate, Tax and Note: index 1 is Rate with its default of
    // 20, and index 2 is Tax, passed by reference and therefore not by value.
    EXPECT_EQ(second[1].parameters[1].hasDefault, 1);
    EXPECT_EQ(second[1].parameters[2].byValue, 0);
    // Touch has an assignment but no body expression, which makes it a procedure; AddTax has a
    // body and is a function.
    EXPECT_EQ(second[2].isFunction, 0);
}

TEST_F(ModulesTest, TheConfigurationOwnsTheModulesAndTheirSources) {
    const auto connection = open();
    const auto owners = core::query<host::IOwnerModules>(connection->getOwnerModules().get());
    ASSERT_TRUE(owners);
    // The description says "Shop", yet "shop" finds the module: the configuration's name is
    // compared without regard to case.
    EXPECT_TRUE(core::query<host::ICommonModuleInfo>(owners->findModuleObject(u"shop", kForms).get()));
    EXPECT_FALSE(owners->findModuleObject(u"Extension", kForms)) << "there are no extensions";
    EXPECT_FALSE(owners->findModuleObject(u"Shop", core::create_UUID()));
    host::HandlerTarget source;
    ASSERT_TRUE(owners->getModuleSource(kBoth, source));
    // The source text is generated from the description: the parameter X and the body "X * 2"
    // become a public function with one return statement. The comparison is exact, down to the
    // four spaces and the last line end.
    EXPECT_EQ(source.text, u"public function Twice(X)\n    return X * 2\nend\n");
    EXPECT_FALSE(owners->getModuleSource(core::create_UUID(), source));
}

TEST_F(ModulesTest, SessionServicesFollowTheAttachedSeance) {
    const auto connection = open();
    EXPECT_FALSE(connection->getInterfaceState());
    EXPECT_TRUE(connection->getInfoBaseSessionId().isNull());
    EXPECT_EQ(connection->getSessionLocale(), u"");
    // The name starts as "x" so that the empty result proves the call writes to it even when there
    // is no seance.
    WString name = u"x";
    connection->getClientApplicationName(name);
    EXPECT_EQ(name, u"") << "no seance";
    EXPECT_FALSE(connection->getCommandInterface());

    ComPtr<core::IUnknown> result;
    // Opening a seance also attaches it: currentSeanceId gives its id below without a call of
    // attachSeance. Of the two languages passed, the second, de_CH, is the one the session locale
    // reports.
    connection->openSeance(result, {0, u"WebClient", u"127.0.0.1", 1, 0}, {u"en", u"de_CH"}, {}, nullptr, 0, 0, {});
    const Guid seance = connection->currentSeanceId();
    ASSERT_FALSE(seance.isNull());
    connection->getClientApplicationName(name);
    EXPECT_EQ(name, u"WebClient");
    EXPECT_EQ(connection->getSessionLocale(), u"de_CH");
    const auto state = core::query<host::IInterfaceState>(connection->getInterfaceState().get());
    ASSERT_TRUE(state);
    const Guid stateId = state->getId();
    const Guid sessionId = connection->getInfoBaseSessionId();
    // The call of attachSeance further down joins the seance with nothing but its id, which is why
    // the two ids handed out here must differ from it.
    for (const Guid& id : {stateId, sessionId}) {
        EXPECT_FALSE(id.isNull());
        EXPECT_NE(id, seance) << "the seance id is a bearer token";
    }
    EXPECT_NE(stateId, sessionId);

    // The same seance gives the same ids on another connection; another seance others.
    const auto other = open();
    // open() uses the fixture's one directory, so this connection reaches the seance made through
    // the first; openOther would lead to an infobase that does not have it.
    other->attachSeance(seance, true, 0);
    EXPECT_EQ(core::query<host::IInterfaceState>(other->getInterfaceState().get())->getId(), stateId);
    EXPECT_EQ(other->getInfoBaseSessionId(), sessionId);
    // The connection moves from one seance to the next without letting the first go in between,
    // and its ids and client name have to follow at once.
    other->attachSeance(other->createSeance(u"ThinClient"), true, 0);
    EXPECT_NE(core::query<host::IInterfaceState>(other->getInterfaceState().get())->getId(), stateId);
    EXPECT_NE(other->getInfoBaseSessionId(), sessionId);
    other->getClientApplicationName(name);
    EXPECT_EQ(name, u"ThinClient");
}

}  // namespace
}  // namespace backend_test
