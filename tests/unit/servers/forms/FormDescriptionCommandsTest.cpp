// The description answers of forms on the request road: how the form is
// looked up, what the layout commands pass on of the query, what a form
// that is not found answers, the module texts of descriptions and the
// one-year policy of every answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FormsServerFixture.h"
#include "host/Modules.h"

namespace {

using namespace zorvtest;

// Kept in lower case because it is compared with the text the server makes from the parsed uuid.
// In a formId it stands between "0_" and "_0".
constexpr const char* kUuid = "6a2b9c1d-0e3f-4a5b-8c7d-9e0f1a2b3c4d";
constexpr const char* kNullUuid = "00000000-0000-0000-0000-000000000000";

class FormDescriptionCommandsTest : public FormsServerFixture {
protected:
    void SetUp() override {
        FormsServerFixture::SetUp();
        // By default a form is found; a test of the missing form sets this back to null.
        application.foundForm = ComPtr<core::IUnknown>(&someObject);
    }
    bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    // rfind with position 0 matches only at the start of an entry. That allows a lookup such as
    // "findForm " to be recognised whatever follows it.
    bool loggedPrefix(const std::string& prefix) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    // 31536000 seconds are 365 days of 86400 seconds. Answers that fail are expected not to carry
    // this.
    static bool cachedForAYear(const Answer& answer) {
        return answer.header("Cache-Control").find("max-age=31536000") != std::string::npos;
    }

    // An object of the component that the server only passes on.
    class ComponentObject : public TestObject<host::IContextObject> {
    public:
        ComPtr<core::IUnknown> getChild(std::uint32_t) override { return {}; }
        void sync() override {}
    } someObject;
};

TEST_F(FormDescriptionCommandsTest, ElementsLooksTheFormUpByItsUuidOnlyWhenOneIsGiven) {
    // A formUUID that cannot be parsed, or that is the null uuid, counts as not given and falls
    // back to the ordinary lookup. The space at the end of "findForm " keeps it from also matching
    // "findFormByUuid".
    struct Case {
        std::string query;
        std::string lookup;
    } cases[] = {
        {"formId=0_" + std::string(kUuid) + "_0", "findForm "},
        {"formId=0_" + std::string(kUuid) + "_0&formUUID=" + kUuid, "findFormByUuid " + std::string(kUuid)},
        {"formUUID=no-uuid", "findForm "},
        {"formUUID=" + std::string(kNullUuid), "findForm "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        log.clear();
        const Answer answer = command("GET", "cmd=elements&" + c.query);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_TRUE(loggedPrefix(c.lookup));
        EXPECT_EQ(loggedPrefix("findFormByUuid"), c.lookup.rfind("findFormByUuid", 0) == 0);
        EXPECT_TRUE(logged("writeElements"));
        EXPECT_NE(answer.body.find("MainElement"), std::string::npos) << answer.body;
        EXPECT_TRUE(cachedForAYear(answer)) << answer.header("Cache-Control");
    }
}

TEST_F(FormDescriptionCommandsTest, WhatIsNotFoundEndsTheRequestBeforeAnythingIsPrepared) {
    struct Case {
        const char* command;
        const char* writer;
    } cases[] = {{"elements", "writeElements"},
                 {"layouter", "writeLayouter"},
                 {"descriptions", "writeDescriptions"},
                 {"dataDescrWMethods", "writeDataDescrWMethods"},
                 {"getModule", "writeGetModule"}};
    // Both switches are turned off because the commands do not share one lookup: the data
    // descriptions, for instance, go by found, as the next test shows.
    application.foundForm = nullptr;
    application.found = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        log.clear();
        const Answer answer = command("GET", std::string("cmd=") + c.command);
        EXPECT_EQ(answer.status, 500u);
        // No writer may run and the failure must not be cached for a year, or a client would go on
        // seeing it after the form exists.
        EXPECT_FALSE(logged(c.writer));
        EXPECT_FALSE(cachedForAYear(answer));
        EXPECT_EQ(answer.body.find("<written"), std::string::npos) << answer.body;
    }
}

TEST_F(FormDescriptionCommandsTest, DataDescriptionsAskForMethodsOnlyWhenTheDataIsFound) {
    // The failing request has to come first. The log is not cleared in between, so a successful
    // one before it could leave a getMethodDescriptions entry behind.
    application.found = false;
    EXPECT_EQ(command("GET", "cmd=dataDescrWMethods").status, 500u);
    EXPECT_TRUE(logged("getDataDescriptions"));
    EXPECT_FALSE(logged("getMethodDescriptions"));

    application.found = true;
    const Answer answer = command("GET", "cmd=dataDescrWMethods");
    EXPECT_EQ(answer.status, 200u);
    EXPECT_NE(answer.body.find("FormDataDescriptions"), std::string::npos) << answer.body;
    EXPECT_TRUE(cachedForAYear(answer));
}

TEST_F(FormDescriptionCommandsTest, LayouterPassesTheFunctionalOptionsInTheOrderOfTheQuery) {
    // The layouter needs something to answer with; with neither text nor object the command would
    // end in 500.
    application.layouter.text = u"layout";
    const Answer answer = command("GET", "cmd=layouter&fop.a=1&fop.b=2&x.c=3&FOP.d=4&fop=5");
    EXPECT_EQ(answer.status, 200u);
    // The prefix "fop." is matched without regard to case and then cut off, so "FOP.d" gives "d".
    // "x.c" has another prefix and "fop" has no dot, so both are left out.
    const std::vector<std::pair<WString, WString>> expected{{u"a", u"1"}, {u"b", u"2"}, {u"d", u"4"}};
    EXPECT_EQ(application.lastInputs.functionalOptions, expected);
}

TEST_F(FormDescriptionCommandsTest, LayoutInputsAreConvertedAsTheQueryGivesThem) {
    // The demo's compatibility version takes the layout's key.
    reopenWithConfiguration(demoConfiguration());
    startSeance();
    application.layouter.text = u"layout";
    const std::string version(40, 'a');
    for (const char* command : {"layouter", "descriptions"}) {
        SCOPED_TRACE(command);
        // Reset for each command, so that the second cannot pass on values left by the first.
        application.lastInputs = {};
        // The loop variable hides the method of the same name, hence the explicit this.
        const Answer answer = this->command("GET", std::string("cmd=") + command + "&cw=120px&mw=-7&mh=x&directwrite&usver=" +
                                                       kUuid + "&fover=nonsense&confver=" + version +
                                                       "&puKey=a%20key");
        EXPECT_EQ(answer.status, 200u);
        const host::FormLayoutInputs& inputs = application.lastInputs;
        // Numbers are read as far as they go: "120px" gives 120, "-7" keeps its sign, and both "x"
        // and the absent ch give 0. None of these makes the request fail.
        EXPECT_EQ(inputs.cw, 120);
        EXPECT_EQ(inputs.ch, 0);
        EXPECT_EQ(inputs.mw, -7);
        EXPECT_EQ(inputs.mh, 0);
        // The parameter has no value in the query; its presence alone turns the option on.
        EXPECT_TRUE(inputs.directWrite);
        EXPECT_EQ(core::to_string(inputs.usver).toUtf8(), kUuid);
        EXPECT_TRUE(inputs.fover.isNull());
        // Each pair of the 40 hexadecimal digits makes one byte, so "aa" repeated fills the
        // version with 0xaa.
        EXPECT_EQ(inputs.confver, host::ObjectVersion{[] {
                      host::ObjectVersion v{};
                      v.fill(0xaa);
                      return v;
                  }()});
        EXPECT_EQ(inputs.puKey, u"a key");
    }
    // A version that cannot be read becomes the null version instead of an error. The inputs still
    // hold directWrite as true from the loop, so finding false afterwards shows that each request
    // brings a complete set of its own.
    EXPECT_EQ(command("GET", "cmd=layouter&confver=xyz").status, 200u);
    EXPECT_EQ(application.lastInputs.confver, host::kNullObjectVersion);
    EXPECT_FALSE(application.lastInputs.directWrite);
}

TEST_F(FormDescriptionCommandsTest, KeyOfTheLayoutIsIgnoredUpToCompatibilityVersion80304) {
    std::string configuration = demoConfiguration();
    // The test rests on the demo configuration naming 80309. The assertion stops it if that text
    // is gone, because replace at npos would throw.
    const auto at = configuration.find("80309");
    ASSERT_NE(at, std::string::npos);
    configuration.replace(at, 5, "80304");
    reopenWithConfiguration(configuration);
    startSeance();
    application.layouter.text = u"layout";
    EXPECT_EQ(command("GET", "cmd=layouter&puKey=key").status, 200u);
    // The key is dropped silently: the command still answers 200, and only the input shows the
    // difference from the version used in the test above.
    EXPECT_TRUE(application.lastInputs.puKey.empty());
}

TEST_F(FormDescriptionCommandsTest, LayouterAnswersWhatComesBack) {
    // Either an object or a text is enough for an answer. Only when both are missing does the
    // command fail, and then the writer is not called.
    struct Case {
        const char* name;
        bool object;
        const char16_t* text;
        std::uint32_t status;
    } cases[] = {{"text only", false, u"layout", 200}, {"object only", true, u"", 200}, {"nothing", false, u"", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Both fields are set in every row, since what an earlier row left would turn "nothing"
        // into a success.
        application.layouter.layouter = c.object ? ComPtr<core::IUnknown>(&someObject) : nullptr;
        application.layouter.text = c.text;
        const Answer answer = command("GET", "cmd=layouter");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(logged("writeLayouter"), c.status == 200);
        if (c.status == 200) {
            EXPECT_NE(answer.body.find("LogFormGetLayouter"), std::string::npos) << answer.body;
            EXPECT_TRUE(cachedForAYear(answer));
        }
    }
}

TEST_F(FormDescriptionCommandsTest, DescriptionsAskForTheModulesByFormIdOrByUuidOnly) {
    // A formUUID wins even when a formId is given beside it, and exactly one of the two lookups
    // may run. The test needs the exact match of logged, because "getDescriptionModules" is also
    // the beginning of the other name.
    struct Case {
        std::string query;
        const char* lookup;
        const char* other;
    } cases[] = {
        {"formId=0_" + std::string(kUuid) + "_0", "getDescriptionModules", "getDescriptionModulesByUuid"},
        {"formId=0_" + std::string(kUuid) + "_0&formUUID=" + kUuid, "getDescriptionModulesByUuid",
         "getDescriptionModules"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        log.clear();
        const Answer answer = command("GET", "cmd=descriptions&" + c.query);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_TRUE(logged(c.lookup));
        EXPECT_FALSE(logged(c.other));
        EXPECT_TRUE(cachedForAYear(answer));
    }
}

TEST_F(FormDescriptionCommandsTest, DescriptionsGiveEachModuleItsTextFormAndTheCallTargetsText) {
    host::MethodRef first, second;
    first.kind = 3;
    first.firstId = core::guid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    first.firstText = u"Goods";
    second.kind = 4;
    second.firstId = core::guid("1B2C3D4E-5F60-4172-93A4-B5C6D7E8F90A");
    second.firstText = u"Orders";
    // One pair of references goes in, so one quad of strings must come out: the first module in
    // its first two fields, the second in the other two.
    application.descriptionModules = {{first, second}};
    auto resolver = core::createObject<host::IModuleIdResolver>(host::IModuleIdResolver::clsid);
    ASSERT_TRUE(resolver);

    EXPECT_EQ(command("GET", "cmd=descriptions").status, 200u);
    ASSERT_EQ(forms.writtenModules.size(), 1u);
    const host::StringQuad& quad = forms.writtenModules[0];
    // The expected id comes from the same resolver the test creates, so the exact format is not
    // fixed here. The check for a non-empty id at the end keeps two empty strings from passing as
    // equal.
    EXPECT_EQ(quad.firstId, resolver->formatModuleRef(first));
    // The text is not the reference's own "Goods" but what the call target makes of it.
    EXPECT_EQ(quad.firstText, u"module Goods 0");
    EXPECT_EQ(quad.secondId, resolver->formatModuleRef(second));
    EXPECT_EQ(quad.secondText, u"module Orders 0");
    EXPECT_FALSE(quad.firstId.empty());
}

TEST_F(FormDescriptionCommandsTest, GetModuleAnswersTheFormsModules) {
    const Answer answer = command("GET", "cmd=getModule&formId=0_" + std::string(kUuid) + "_0");
    EXPECT_EQ(answer.status, 200u);
    EXPECT_TRUE(logged("writeGetModule"));
    EXPECT_NE(answer.body.find("LogFormCreateParam"), std::string::npos) << answer.body;
    EXPECT_TRUE(cachedForAYear(answer));
}

TEST_F(FormDescriptionCommandsTest, PointValuesOfATypeAreAskedForByTheTypesUuidAndWrittenAsOneValue) {
    // The component fills the list the server made; the answer writes it.
    application.onBpPointValues = [](const Guid&, host::IBpPointValueList* list) { list->add(u"Start", u"Start point"); };
    // The parameter name is matched without regard to case, as TYPEID shows. A missing or
    // unreadable uuid does not fail the request; the component is asked with the null uuid
    // instead.
    struct Case {
        std::string query;
        std::string asked;
    } cases[] = {{"", kNullUuid}, {std::string("TYPEID=") + kUuid, kUuid}, {"typeId=nonsense", kNullUuid}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        log.clear();
        const Answer answer = command("GET", "cmd=bpPointValuesList&" + c.query);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_TRUE(logged("getBpPointValues " + c.asked));
        EXPECT_NE(answer.body.find("MainElement"), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find("bpPointValues"), std::string::npos) << answer.body;
        // The name added by the handler above has to reach the body, which proves that the list
        // handed to the component is the one that gets written.
        EXPECT_NE(answer.body.find("name=\"Start\""), std::string::npos) << answer.body;
        EXPECT_TRUE(cachedForAYear(answer));
    }
}

}  // namespace
