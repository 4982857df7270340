// Descriptions of the running server call, and the serialisation context.
#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "answers/CallDescriptionScope.h"
#include "answers/CallMethodTermTable.h"
#include "answers/CommandTableServer.h"
#include "answers/KeboSerializationContext.h"
#include "answers/MultiLangString.h"
#include "answers/ResponsePreparation.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "host/RequestServices.h"

using namespace zorvcore;
using namespace zorvtest;

// The second argument picks the language, 0 for English and 1 for Russian. The part before the
// colons belongs to the key: saveSetting has different terms under form and item, and none without
// a prefix.
TEST(CallMethodTerms, FoundWithoutRegardToCase) {
    EXPECT_EQ(lookupCallMethodTerm(u"FORM::SAVESETTING", 0), u"SaveFormDataSettings");
    EXPECT_EQ(lookupCallMethodTerm(u"form::saveSetting", 1), u"СохранитьНастройкиДанныхФормы");
    EXPECT_EQ(lookupCallMethodTerm(u"controller::read", 0), u"Read");
    EXPECT_EQ(lookupCallMethodTerm(u"item::saveSetting", 0), u"SaveDynamicListUserSettings");
    EXPECT_EQ(lookupCallMethodTerm(u"form::fillCheck", 1), u"FillCheck") << "no Russian text: the English one";
    EXPECT_TRUE(lookupCallMethodTerm(u"form::unknownMethod", 0).empty());
    EXPECT_TRUE(lookupCallMethodTerm(u"saveSetting", 0).empty());
}

namespace {

// A null Russian text leaves the language unset instead of storing an empty one, which is what the
// fall-back checks need.
MultiLangString named(const char16_t* english, const char16_t* russian) {
    MultiLangString text;
    text.set(u"en", english);
    if (russian) text.set(u"ru", russian);
    return text;
}

class DescriptionTest : public RoadFixture {
protected:
    // The language comes from the process object's current language, so a test switches it there
    // and not through this call.
    WString text(const IServerCallDescriptionFactory::Description& d) { return d->getText(0); }
    // In this fixture `factory` makes descriptions; in ResponsePreparationTest the same name is
    // the object handed to acceptRequest().
    ServerCallDescriptionFactory& factory = serverCallDescriptions();
};

}  // namespace

// A plain method name is put after the form's module, as in Orders.Module.OnOpenAtServer. A name
// found in the term table replaces Call and leaves the module out, and an empty one leaves only
// the form.
TEST_F(DescriptionTest, FormCallsTermListsAndPairsInBothLanguages) {
    auto orders = named(u"Orders", u"Заказы");
    EXPECT_EQ(text(factory.createFormCall(nullptr, orders, u"OnOpenAtServer")), u"Form.Call : Orders.Module.OnOpenAtServer");
    EXPECT_EQ(text(factory.createFormCall(nullptr, orders, u"form::saveSetting")), u"Form.SaveFormDataSettings : Orders");
    EXPECT_EQ(text(factory.createFormCall(nullptr, orders, {})), u"Form : Orders");
    // Without a form name the method is dropped too, and no separator is left behind.
    EXPECT_EQ(text(factory.createFormCall(nullptr, MultiLangString(), u"Unknown")), u"Form.Call");
    EXPECT_EQ(text(factory.createTermListB(nullptr, terms::Form, terms::Call, {named(u"A", nullptr), named(u"B", nullptr)})),
              u"Form.Call : A; B");
    EXPECT_EQ(text(factory.createTermListB(nullptr, terms::Form, terms::Call, {})), u"Form.Call");
    EXPECT_EQ(text(factory.createTermPair(terms::System, terms::RefreshReusableValues)), u"System.RefreshReusableValues");
    EXPECT_EQ(text(factory.createNamePair(u"dcs", u"getSettings")), u"dcs.getSettings");
    // Neither a context nor a known module is given, so the text stops at the terms and leaves out
    // Run.
    EXPECT_EQ(text(factory.createModuleMethod(nullptr, core::create_UUID(), u"Run")), u"CommonModule.Call");

    // The language belongs to the process object and is set back at the end. The checks between
    // are EXPECT, which do not leave the test, so a failed one cannot skip the reset.
    processObject->setCurrentLanguage(u"ru");
    EXPECT_EQ(text(factory.createFormCall(nullptr, orders, u"OnOpenAtServer")),
              u"Форма.Вызов : Заказы.Модуль.OnOpenAtServer");
    EXPECT_EQ(text(factory.createFormCall(nullptr, named(u"Only English", nullptr), u"x")),
              u"Форма.Вызов : Only English.Модуль.x")
        << "a name without the language's text falls back to the first one";
    processObject->setCurrentLanguage(u"en");
}

// Scopes nest: the inner description hides the outer one until its block ends, then the outer one
// is current again. After the handler there is none.
TEST_F(DescriptionTest, ScopeMakesTheDescriptionCurrentForTheHandlerOnly) {
    startSeance();
    // Gives "(none)" both when there is no current call and when the current call offers no
    // description.
    auto currentText = [&]() -> WString {
        auto current = core::query<zorv::IServerCallDescription>(registry->getCurrentCall().get());
        return current ? current->getText(0) : WString(u"(none)");
    };
    WString during;
    server.behaviour = [&](zorv::IRequestContext* context) {
        CallDescriptionScope scope(factory.createFormCall(nullptr, named(u"Orders", nullptr), u"OnOpenAtServer"));
        {
            CallDescriptionScope inner(factory.createNamePair(u"dcs", u"x"));
            EXPECT_EQ(currentText(), u"dcs.x");
        }
        // Read after the inner scope has closed, so it must hold the outer text and not dcs.x.
        during = currentText();
        context->getResponse()->setStatus(200);
    };
    send("GET", "/qorib/test/x", seance);
    EXPECT_EQ(during, u"Form.Call : Orders.Module.OnOpenAtServer");
    EXPECT_EQ(currentText(), u"(none)");

    // The exception leaves the handler while the scope is alive, so its destructor does the
    // restoring. The status 409 reaches the client as the answer's status.
    server.behaviour = [&](zorv::IRequestContext*) {
        CallDescriptionScope scope(factory.createText(u"Failing"));
        throw PontrelException(409);
    };
    EXPECT_EQ(send("GET", "/qorib/test/x", seance).status, 409u);
    EXPECT_EQ(currentText(), u"(none)") << "the previous description is back after a throw";
}

TEST_F(DescriptionTest, ModuleMethodsAreNamedAfterTheConfigurationsCommonModule) {
    // The demo's common module Pricing.
    const core::Guid pricing = core::guid("8c3d5e27-61f4-4a9b-b0d8-7e2f9a14c562");
    // Reopened before the table below is built, because the table keeps the raw pointer of the
    // connection.
    reopenWithConfiguration(demoConfiguration());
    // The module is named only when there is a context and its configuration has the module;
    // otherwise the method is left out as well. Russian changes the terms but not Pricing or Run.
    struct Case {
        host::IInfoBaseContext* context;
        core::Guid module;
        const char16_t* language;
        const char16_t* text;
    } cases[] = {
        {connection.get(), pricing, u"en", u"CommonModule.Call : Pricing.Run"},
        {connection.get(), pricing, u"ru", u"ОбщийМодуль.Вызов : Pricing.Run"},
        {connection.get(), core::create_UUID(), u"en", u"CommonModule.Call"},
        {nullptr, pricing, u"en", u"CommonModule.Call"},
    };
    for (const Case& c : cases) {
        processObject->setCurrentLanguage(c.language);
        EXPECT_EQ(factory.createModuleMethod(c.context, c.module, u"Run")->getText(0), c.text);
    }
    processObject->setCurrentLanguage(u"en");
}

TEST(SerialisationContext, InterfacesParentsAndVersions) {
    struct Kept : TestObject<core::IUnknown> {};
    Kept first, second;
    KeboSerializationContext parent;
    parent.registerInterface(kebo::IKeboTypeFactory::iid, &first);
    parent.registerInterface(kebo::IKeboTypeFactory::iid, &second);
    // The second registration under the same identifier replaces the first. The count of `first`
    // is then back to 1, so the context no longer holds it.
    EXPECT_EQ(parent.findInterface(kebo::IKeboTypeFactory::iid), &second);
    EXPECT_EQ(first.references, 1) << "the replaced interface is released";
    EXPECT_THROW(parent.registerInterface(kebo::kFactorySourceExtraIid, nullptr), core::IllegalArgumentException);

    KeboSerializationContext child(&parent);
    EXPECT_EQ(child.findInterface(kebo::IKeboTypeFactory::iid), &second) << "the parent answers";
    // Neither the child nor the parent has this interface, as the refused null registration left
    // nothing behind. The search ends in null, not in an exception.
    EXPECT_EQ(child.findInterface(kebo::kFactorySourceExtraIid), nullptr);

    core::Version v;
    // With true an unset version is looked for in the parent and, when that has none either,
    // becomes the current version. With false the child's own unset value comes back, with a
    // negative major number.
    child.getVersion(v, true);
    EXPECT_EQ(v, core::Version::getCurrentVersion());
    child.getVersion(v, false);
    EXPECT_LT(v.major(), 0) << "unset without fall-back";
    // Set after the child was made and still found by it, so the child asks its parent at each
    // call instead of copying at construction.
    parent.setVersion(core::Version(8, 3, 10, 0));
    child.getVersion(v, true);
    EXPECT_EQ(v, core::Version(8, 3, 10, 0));

    ResponseCachePolicy policy(257, host::kImmutableMaxAge);
    EXPECT_EQ(policy.flags, 257);
    EXPECT_TRUE(policy.text1.empty() && policy.text2.empty());
    EXPECT_EQ(policy.reserved, 0u);
}
