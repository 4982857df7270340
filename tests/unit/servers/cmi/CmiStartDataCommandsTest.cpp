// The start-up data of the main window (cached by version or by entity tag)
// and the interface updates (never stored).
#include <gtest/gtest.h>

#include "CmiServerFixture.h"
#include "servers/cmi/CmiStartUpData.h"

namespace zorvtest {
namespace {

// The four identifiers differ, so the order of the pictures can be read from their sections alone.
const Guid kStart = core::guid("2E4A6C8D-1B3F-4D5E-9A7C-0B2D4F6A8C1E");
const Guid kItemA = core::guid("A1000000-0000-4000-8000-00000000000A");
const Guid kItemB = core::guid("B2000000-0000-4000-8000-00000000000B");
const Guid kItemC = core::guid("C3000000-0000-4000-8000-00000000000C");

// Gives an identifier the same UTF-8 form that the doubles use in their log entries.
std::string text(const Guid& id) { return core::to_string(id).toUtf8(); }

class CmiStartDataCommandsTest : public CmiServerFixture {
protected:
    void SetUp() override {
        CmiServerFixture::SetUp();
        commandInterface.startPoint.section = kStart;
    }
    // Sends a full request without If-None-Match and returns the tag of its answer, so each call
    // also adds entries to the log.
    std::string tag() { return get("/cmiStartData").header("ETag"); }
};

TEST_F(CmiStartDataCommandsTest, WithoutSysverTheAnswerCarriesATagAndTheSameTagGets304) {
    const Answer first = get("/cmiStartData");
    ASSERT_EQ(first.status, 200u) << first.body;
    const std::string etag = first.header("ETag");
    // Strips the surrounding quotes, so a quoted tag of 34 characters leaves the 32 checked below.
    // A tag without a leading quote is taken as it is.
    const std::string bare = etag.size() > 2 && etag.front() == '"' ? etag.substr(1, etag.size() - 2) : etag;
    ASSERT_EQ(bare.size(), 32u) << etag;
    EXPECT_NE(first.body.find("by=\"writeStartUpData\""), std::string::npos) << first.body;
    // The second request sends the matching tag, so this compares the caching header of the full
    // answer with that of the 304.
    EXPECT_EQ(first.header("Cache-Control"), get("/cmiStartData", "\"" + bare + "\"").header("Cache-Control"));

    struct Case {
        std::string sent;
        std::uint32_t status;
    };
    // A tag matches with both quotes or with none. A single quote on either side, or a changed
    // first character, counts as another tag and gets the full answer.
    const Case cases[] = {
        {"\"" + bare + "\"", 304}, {bare, 304}, {"\"" + bare, 200}, {bare + "\"", 200}, {"0" + bare.substr(1), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // Without this the entry of the first full answer would still be in the log and the check
        // for a missing writeStartUpData would fail.
        log.clear();
        const Answer answer = get("/cmiStartData", c.sent);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("ETag"), etag);
        if (c.status == 304) {
            EXPECT_TRUE(answer.body.empty());
            EXPECT_FALSE(logged("writeStartUpData"));
        }
    }
}

TEST_F(CmiStartDataCommandsTest, WithSysverTheAnswerIsKeptWithoutATagEvenWhenTheClientSendsOne) {
    const std::string etag = tag();
    // The second round shows that repeating the request with the tag still gives 200, not 304.
    for (int i = 0; i < 2; ++i) {
        log.clear();
        const Answer answer = get("/cmiStartData/more?sysver=8.3", etag);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_TRUE(answer.header("ETag").empty());
        EXPECT_NE(answer.header("Cache-Control").find("31536000"), std::string::npos) << answer.header("Cache-Control");
        EXPECT_FALSE(logged("getSettingsText 7")) << "no tag, no settings text";
        EXPECT_TRUE(logged("writeStartUpData"));
    }
}

// The tag is compared after one change at a time. The order matters: a change stays in force until
// it is undone, so each comparison uses the tag taken just before its own change.
TEST_F(CmiStartDataCommandsTest, TheTagFollowsOptionsStateAndSettingsButNotTheStartUpData) {
    const std::string base = tag();
    EXPECT_TRUE(logged("getSettingsText 7")) << "the settings text of the start page's options with bits 1, 2, 4";
    EXPECT_EQ(tag(), base) << "the same state, the same tag";

    // The shortcut stays in the list for the rest of the test, which is harmless to the later
    // comparisons because it does not enter the tag.
    commandInterface.shortcuts.push_back({});
    EXPECT_EQ(tag(), base) << "a new shortcut alone";

    target.options = {{u"Sales", host::Value(core::create_text_value(u"on"))}};
    const std::string withOption = tag();
    EXPECT_NE(withOption, base) << "a functional option";
    target.options = {{u"Sales", host::Value(core::create_text_value(u"off"))}};
    EXPECT_NE(tag(), withOption) << "its value";

    // Takes the options back to the empty list of the base, so the new state identifier is what
    // sets the next tag apart from it.
    target.options.clear();
    state.id = core::guid("9D3C1B0A-8F7E-4D6C-B5A4-392817160504");
    const std::string withState = tag();
    EXPECT_NE(withState, base) << "the interface state";

    commandInterface.settingsText = u"other";
    EXPECT_NE(tag(), withState) << "the settings text";
}

TEST_F(CmiStartDataCommandsTest, PicturesAreTheStartPointThenTheItemsOfNavigationFragmentsInOrder) {
    // Fragments of kind 4 supply pictures and the one of kind 2 does not. The start point, A and B
    // from the first and C from the third make four; if the second counted too, C would appear
    // twice and there would be five.
    commandInterface.fragments = {ComPtr<host::ICmiFragment>(new TestCmiFragment(4, {kItemA, kItemB})),
                                  ComPtr<host::ICmiFragment>(new TestCmiFragment(2, {kItemC})),
                                  ComPtr<host::ICmiFragment>(new TestCmiFragment(4, {kItemC}))};
    ASSERT_EQ(get("/cmiStartData?start=1").status, 200u);

    const auto& pictures = serializer.writtenStartUp.pictures;
    ASSERT_EQ(pictures.size(), 4u);
    const Guid order[] = {kStart, kItemA, kItemB, kItemC};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].point.section, order[i]);
        EXPECT_EQ(pictures[i].text, u"text " + core::to_string(order[i]));
        // The storage double leaves a text behind when it finds nothing, so this also shows that
        // the server drops it.
        EXPECT_TRUE(pictures[i].presentation1.empty() && pictures[i].presentation2.empty());
        // Pictures made from navigation items carry the identifier twice, as the section and as
        // the item's object with type 0. The first picture is the start point itself and has no
        // such item to check.
        if (i > 0) {
            EXPECT_EQ(pictures[i].point.item.objectId, order[i]);
            EXPECT_EQ(pictures[i].point.item.type, 0);
        }
    }
    EXPECT_EQ(serializer.writtenStartUp.startHandler.id.objectId, kStart) << "the start handler by the start section";
    // The first options carry the start flag the serializer read; the second ones do not.
    EXPECT_TRUE(logged("getFragmentsForOptions 1 start 1"));
    EXPECT_TRUE(logged("getFragmentsForOptions 2 start 0"));
    EXPECT_TRUE(logged("fillSecondaryOptions"));
    EXPECT_TRUE(logged("listShortcuts"));
}

TEST_F(CmiStartDataCommandsTest, PicturesTakeTheirPresentationsFromTemporaryStorageWhenItHasThem) {
    commandInterface.fragments = {ComPtr<host::ICmiFragment>(new TestCmiFragment(4, {kItemA}))};
    // The first text of the stored entry becomes presentation1 and the third becomes
    // presentation2. The key is the text that getPointText gives for the start section.
    storage.presentations[u"text " + core::to_string(kStart)] = {u"Start page", {}, u"Home", 0};
    ASSERT_EQ(get("/cmiStartData?sysver=1").status, 200u);

    const auto& pictures = serializer.writtenStartUp.pictures;
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].presentation1, u"Start page");
    EXPECT_EQ(pictures[0].presentation2, u"Home");
    EXPECT_TRUE(pictures[1].presentation1.empty()) << "not found: both texts empty";
    EXPECT_TRUE(pictures[1].presentation2.empty());
    EXPECT_TRUE(logged("lookupPresentation text " + text(kItemA)));
}

TEST_F(CmiStartDataCommandsTest, WithoutACommandInterfaceTheStartUpDataStaysFresh) {
    context.commandInterface.reset();
    const Answer answer = get("/cmiStartData");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_FALSE(answer.header("ETag").empty());
    EXPECT_TRUE(serializer.writtenStartUp.pictures.empty());
    // With no object to ask, the record keeps no pictures and both counts are 1, yet the answer
    // still has a tag.
    EXPECT_EQ(serializer.writtenStartUp.firstCount, 1u);
    EXPECT_EQ(serializer.writtenStartUp.secondCount, 1u);
    EXPECT_TRUE(logged("fillOptions " + text(core::kNullGuid))) << "the tag's options for an empty start point";
}

TEST_F(CmiStartDataCommandsTest, OtherMethodsThanGetAre405) {
    EXPECT_EQ(request("POST", "/cmiStartData").status, 405u);
    EXPECT_EQ(request("POST", "/cmiUpdateInterface").status, 405u);
    EXPECT_FALSE(logged("writeStartUpData"));
    EXPECT_FALSE(logged("writeUpdateInterfaceData"));
}

TEST_F(CmiStartDataCommandsTest, WithoutTheStartDataServiceTheAnswerNamesIt) {
    // Read by makeService when the class is created, so it can still be switched off after SetUp.
    servicesMade = false;
    const Answer answer = get("/cmiStartData");
    EXPECT_EQ(answer.status, 500u);
    EXPECT_NE(answer.body.find("startDataService"), std::string::npos) << answer.body;
}

TEST_F(CmiStartDataCommandsTest, UpdateInterfaceAnswersStateStartPointAndThePointsText) {
    const Answer answer = get("/cmiUpdateInterface?np=point:" + text(kItemA));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_TRUE(answer.header("ETag").empty());
    EXPECT_NE(answer.header("Cache-Control").find("no-store"), std::string::npos) << answer.header("Cache-Control");
    const auto& data = serializer.writtenUpdate;
    EXPECT_EQ(data.interfaceState, state.id);
    EXPECT_EQ(data.startPoint.section, kStart);
    // The text belongs to the point named by np, not to the start point, whose section is checked
    // separately above.
    EXPECT_EQ(data.pointText, u"text " + core::to_string(kItemA));
    // The test sets no fragments, so the start point is the sole picture.
    EXPECT_EQ(data.startUpData.pictures.size(), 1u);
    EXPECT_TRUE(logged("getPointText " + text(kItemA) + " 1"));
}

// The exception's code decides the outcome: code 2 leaves the text empty and the update is still
// written, while code 3 ends the request with 500 and nothing is written.
TEST_F(CmiStartDataCommandsTest, UpdateInterfacePointTextFailures) {
    struct Case {
        std::string query;
        std::uint32_t code;  // of the point's CMIException; 0: none
        std::uint32_t status;
        bool asked;
    };
    const Case cases[] = {
        {"?np=point:" + text(kItemA), 2, 200, true},  // absorbed: no text
        {"?np=point:" + text(kItemA), 3, 500, true},  // the request core's answer
        {"?np=elsewhere", 0, 200, false},             // no point reference: no text asked
        {"", 0, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + " " + std::to_string(c.code));
        log.clear();
        // A failed request writes no record, so the one from the previous round is cleared to keep
        // it from being taken for this one's.
        serializer.writtenUpdate = {};
        // Throws for the np point alone, because the start point's picture asks for its text
        // through the same method and must still succeed.
        commandInterface.onPointText = [&](WString&, const host::NavigationPointRef& point) {
            if (c.code && point.section == kItemA) throw host::CMIException(c.code, u"no text");
        };
        const Answer answer = get("/cmiUpdateInterface" + c.query);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        // The double logs before it runs the hook, so a call that threw still counts as asked.
        EXPECT_EQ(logged("getPointText " + text(kItemA) + " 1"), c.asked);
        if (c.status == 200) {
            EXPECT_TRUE(logged("writeUpdateInterfaceData"));
            EXPECT_TRUE(serializer.writtenUpdate.pointText.empty());
        } else {
            EXPECT_FALSE(logged("writeUpdateInterfaceData"));
        }
    }
}

TEST_F(CmiStartDataCommandsTest, UpdateInterfaceWithoutACommandInterfaceAnswersTheStateAlone) {
    context.commandInterface.reset();
    ASSERT_EQ(get("/cmiUpdateInterface?np=point:" + text(kItemA)).status, 200u);
    EXPECT_EQ(serializer.writtenUpdate.interfaceState, state.id);
    EXPECT_TRUE(serializer.writtenUpdate.startPoint.empty());
    EXPECT_TRUE(serializer.writtenUpdate.pointText.empty());
}

// Calls the function directly, without the server. Its three steps are a context without an
// object, an object with settings, and an object that refuses the settings interface.
TEST(CmiSettingsText, IsEmptyWithoutSettingsOrObject) {
    CmiLog log;
    RecordingCommandInterface commandInterface(log);
    // Declared after the command interface, so it is destroyed first and drops its reference while
    // that object still exists.
    struct InfoBase : InfoBaseContextStub {
        ComPtr<core::IUnknown> getCommandInterface() override { return object; }
        ComPtr<core::IUnknown> object;
    } infoBase;
    EXPECT_TRUE(zorvcore::getCmiSettingsText(&infoBase, {}).empty());
    infoBase.object = ComPtr<core::IUnknown>(static_cast<host::ICommandInterface*>(&commandInterface));
    EXPECT_EQ(zorvcore::getCmiSettingsText(&infoBase, {}), u"settings");
    commandInterface.withSettings = false;
    EXPECT_TRUE(zorvcore::getCmiSettingsText(&infoBase, {}).empty());
}

}  // namespace
}  // namespace zorvtest
