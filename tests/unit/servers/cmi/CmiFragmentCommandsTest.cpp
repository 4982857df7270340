// The fragments of the interface and the function menu: their requests,
// statuses and entity tags.
#include <gtest/gtest.h>

#include "CmiServerFixture.h"

namespace zorvtest {
namespace {

const Guid kMenu = core::guid("6B2F0D4E-8A1C-4E37-95B0-C7D2E4F6A813");

class CmiFragmentCommandsTest : public CmiServerFixture {
protected:
    // Two fragments are set so that the answers can be told from the reported count, which differs
    // from 2 in the rows below.
    void SetUp() override {
        CmiServerFixture::SetUp();
        commandInterface.fragments = {ComPtr<host::ICmiFragment>(new TestCmiFragment(1, {})),
                                      ComPtr<host::ICmiFragment>(new TestCmiFragment(4, {}))};
    }
};

// The kinds are tried in the order section, options, name, and the first one present decides
// alone. With sysver in the query the answer has no entity tag but may be cached for a year.
TEST_F(CmiFragmentCommandsTest, TheFirstRequestKindTheSerializerReadsDecides) {
    commandInterface.onFragmentsForOptions = [&](const host::CmiOptions&, host::CmiFragments& fragments,
                                                 std::uint32_t& count) {
        fragments = commandInterface.fragments;
        // Deliberately not the size of the list: the answer must pass on the count it was given,
        // 5, and not count the two fragments itself.
        count = 5;
    };
    struct Case {
        std::string query;
        std::string asked;
        std::string count;
    };
    const Case cases[] = {
        {"section=1&options=2", "getFragmentsForSection", "1"},  // a section request wins over options
        {"options=2&name=x", "getFragmentsForOptions 2 start 0", "5"},
        {"name=x", "getFragmentsForName", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Keeps an entry of the previous row from satisfying the check of this one.
        log.clear();
        const Answer answer = get("/commands?sysver=1&" + c.query);
        ASSERT_EQ(answer.status, 200u) << answer.body;
        EXPECT_TRUE(logged(c.asked));
        EXPECT_NE(answer.body.find("fragments=\"2\" count=\"" + c.count + "\""), std::string::npos) << answer.body;
        EXPECT_TRUE(answer.header("ETag").empty());
        EXPECT_NE(answer.header("Cache-Control").find("31536000"), std::string::npos);
    }
    // The refusals: a query without a section, options or name is 404, as is a further segment,
    // and only GET is taken on the plain path.
    EXPECT_EQ(get("/commands?sysver=1").status, 404u) << "no request at all";
    EXPECT_EQ(get("/commands/more?section=1").status, 404u) << "a further segment";
    EXPECT_EQ(request("POST", "/commands?section=1").status, 405u);
}

// The tag is worked out before the fragments are fetched, so a matching tag saves the whole
// lookup. The steps build on each other: the tag of the first answer is sent again unchanged, then
// with sysver, then after the settings text has changed.
TEST_F(CmiFragmentCommandsTest, WithoutSysverTheTagIsCheckedAndAnEmptyListIs204WithTheTag) {
    const Answer first = get("/commands?options=2");
    ASSERT_EQ(first.status, 200u) << first.body;
    const std::string etag = first.header("ETag");
    // With an empty tag the conditional requests below would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(etag.empty());
    EXPECT_TRUE(logged("getSettingsText 0")) << "the tag covers the settings text of the options";

    log.clear();
    const Answer again = get("/commands?options=2", etag);
    EXPECT_EQ(again.status, 304u);
    EXPECT_TRUE(again.body.empty());
    // A 304 must come without asking for the fragments.
    EXPECT_FALSE(logged("getFragmentsForOptions 2 start 0"));

    const Answer kept = get("/commands?options=2&sysver=1", etag);
    EXPECT_EQ(kept.status, 200u) << "with sysver the client's tag is not compared";
    EXPECT_TRUE(kept.header("ETag").empty());

    EXPECT_NE(get("/commands?section=1").header("ETag"), etag) << "a section's tag has no settings text";
    // The settings text is part of the options' tag, so the old tag no longer matches and the full
    // answer is sent.
    commandInterface.settingsText = u"changed";
    EXPECT_EQ(get("/commands?options=2", etag).status, 200u);

    commandInterface.fragments.clear();
    const Answer empty = get("/commands?section=1");
    EXPECT_EQ(empty.status, 204u);
    // Even the 204 carries the tag, so the client can ask again conditionally about an empty list.
    EXPECT_FALSE(empty.header("ETag").empty());
    EXPECT_TRUE(empty.body.empty());

    context.commandInterface.reset();
    EXPECT_EQ(get("/commands?name=x&sysver=1").status, 204u) << "no command-interface object, no fragments";
}

// A filter that is present decides, even if empty, and the fragment is then not looked at: menu is
// no GUID but does no harm beside a filter. Without a filter the fragment must be a GUID other
// than the null one, otherwise the answer is 400.
TEST_F(CmiFragmentCommandsTest, FuncMenuNeedsAFilterOrAUsableFragment) {
    struct Case {
        std::string query;
        std::uint32_t status;
        std::string asked;  // empty: the service is not asked
    };
    const Case cases[] = {
        {"", 400, ""},
        {"?fragment=" + core::to_string(core::kNullGuid).toUtf8(), 400, ""},
        {"?fragment=menu", 400, ""},
        {"?fragment=" + core::to_string(kMenu).toUtf8(), 200, "getMenuById " + core::to_string(kMenu).toUtf8()},
        {"?filter=&fragment=menu", 200, "getMenuByFilter "},  // the filter path even when empty
        {"?filter=Sal", 200, "getMenuByFilter Sal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        log.clear();
        const Answer answer = get("/funcMenu" + c.query);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        // For refused queries nothing may be logged, not even the attaching, so the query is
        // checked before the service is touched.
        if (c.asked.empty()) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // The service must be given the command-interface object before it is asked for a menu.
        EXPECT_EQ(log.front(), "attach object");
        EXPECT_TRUE(logged(c.asked));
        EXPECT_TRUE(logged("writeMenuFragment"));
        EXPECT_EQ(answer.header("ETag").find("menu-tag") != std::string::npos, true) << answer.header("ETag");
    }
    EXPECT_EQ(get("/funcMenu/more?filter=x").status, 404u);
    EXPECT_EQ(request("POST", "/funcMenu?filter=x").status, 405u);
}

// A service that returns no fragment means the client's copy is still good. The 304 carries the
// tag the service gave, not the one the client sent.
TEST_F(CmiFragmentCommandsTest, FuncMenuWithoutAFragmentIs304WithTheServicesTag) {
    funcMenu.answersFragment = false;
    const Answer answer = get("/funcMenu?filter=x", "\"client-tag\"");
    EXPECT_EQ(answer.status, 304u);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_NE(answer.header("ETag").find("menu-tag"), std::string::npos);
    EXPECT_EQ(funcMenu.clientTag, u"client-tag") << "the client's tag without its quotes";
    EXPECT_FALSE(logged("writeMenuFragment"));
    EXPECT_TRUE(logged("getFuncOptionParams")) << "the state digest is fed before the service is asked";

    // A missing command-interface object does not stop the request: the service is still attached,
    // with none. The log is cleared because front() would otherwise return the entry of the first
    // request.
    context.commandInterface.reset();
    log.clear();
    get("/funcMenu?filter=x");
    EXPECT_EQ(log.front(), "attach none");
}

// The body must name the service that could not be made, so that the 500 can be traced to its
// cause.
TEST_F(CmiFragmentCommandsTest, FuncMenuWithoutItsServiceNamesIt) {
    servicesMade = false;
    const Answer answer = get("/funcMenu?filter=x");
    EXPECT_EQ(answer.status, 500u);
    EXPECT_NE(answer.body.find("funcMenuService"), std::string::npos) << answer.body;
}

}  // namespace
}  // namespace zorvtest
