// The geographical-scheme query: the query read from the body reaches the
// call target; a result with data is open exactly while it is written; the
// reader's bounds refuse a body before the call target.
#include <gtest/gtest.h>

#include "ForwardingInfoBaseContext.h"
#include "ReportDoubles.h"
#include "host/InfoBase.h"
#include "servers/geoscheme/InfoBaseFacet.h"

namespace zorvtest {
namespace {

class GeoSchemeQueryCommandTest : public ReportServersFixture {
protected:
    // Posts the body to the query command, so the tests differ only in the XML they send.
    Answer query(const std::string& body) { return command("POST", "/qorib/geoscheme?cmd=query", body); }
};

TEST_F(GeoSchemeQueryCommandTest, OpenAndCloseBracketTheWritingOnlyForAResultWithData) {
    const std::string body =
        "<GeoSchemeQuery><scheme>Regions</scheme><point x=\"1.5\" y=\"2\" layer=\"3\"/><point/>"
        "<options>7</options></GeoSchemeQuery>";
    for (const bool withData : {true, false}) {
        SCOPED_TRACE(withData);
        // Both rounds share the log, so it is emptied before each, and each round gets a fresh
        // result that differs only in whether it has data.
        log.clear();
        target.geoSchemeResult = ComPtr<core::IUnknown>(core::makeObject<RecordingGeoSchemeResult, host::IValueStructure>(log, withData).get());
        const Answer answer = query(body);
        EXPECT_EQ(answer.status, 200u);
        // The answer holds the same text in both rounds: a result without data is still written,
        // just without open and close around it.
        EXPECT_NE(answer.body.find(">North<"), std::string::npos) << answer.body;
        if (withData) EXPECT_EQ(log, (ReportLog{"queryGeoScheme Regions 2 7", "open", "written", "close"}));
        else EXPECT_EQ(log, (ReportLog{"queryGeoScheme Regions 2 7", "written"}));
    }
}

TEST_F(GeoSchemeQueryCommandTest, TheReaderRefusesWhatItsBoundsDoNotTake) {
    std::string manyPoints = "<GeoSchemeQuery>";
    // The loop runs up to and including the maximum, which makes one point more than allowed.
    for (std::size_t i = 0; i <= host::kMaxGeoSchemeQueryPoints; ++i) manyPoints += "<point x=\"1\" y=\"1\"/>";
    manyPoints += "</GeoSchemeQuery>";
    // Each body breaks one rule: too many points, a name one character too long, an infinite
    // coordinate, a fractional layer, a repeated scheme, an unknown element.
    const std::string cases[] = {
        manyPoints,
        "<GeoSchemeQuery><scheme>" + std::string(host::kMaxGeoSchemeNameLength + 1, 'a') + "</scheme></GeoSchemeQuery>",
        "<GeoSchemeQuery><point x=\"inf\"/></GeoSchemeQuery>",
        "<GeoSchemeQuery><point layer=\"1.5\"/></GeoSchemeQuery>",
        "<GeoSchemeQuery><scheme>a</scheme><scheme>b</scheme></GeoSchemeQuery>",
        "<GeoSchemeQuery><area/></GeoSchemeQuery>",
    };
    for (const std::string& body : cases) EXPECT_EQ(query(body).status, 400u) << body.substr(0, 80);
    // The log is not cleared between the bodies, so this one check covers them all.
    EXPECT_TRUE(log.empty());
}

TEST_F(GeoSchemeQueryCommandTest, TheInfoBaseFacetIsTheContextsOwnerModules) {
    struct Owned : ForwardingInfoBaseContext {
        using ForwardingInfoBaseContext::ForwardingInfoBaseContext;
        ComPtr<core::IUnknown> getOwnerModules() override { return modules; }
        // A distinct object, so that comparing pointers proves the facet is this very object and
        // not an equal one.
        ComPtr<core::IUnknown> modules = RecordingReportCallTarget::text(u"owner modules");
    } context(connection.get());
    EXPECT_EQ(zorvcore::getInfoBaseFacet(&context).get(), context.modules.get());
    // With a null argument and no current context to fall back on, the answer is null and not an
    // exception.
    EXPECT_EQ(zorvcore::getInfoBaseFacet(nullptr), nullptr) << "no context is current on this thread";
}

}  // namespace
}  // namespace zorvtest
