// The reuse settings of published services in the publication and the
// header the front makes of them: only the front states the reuse policy and
// the authenticated user, never a client or the publication's free headers.
#include <gtest/gtest.h>

#include "FrontTestSupport.h"
#include "Publication.h"
#include "core/Exception.h"

namespace {

using namespace fronttest;
using zorvhost::parsePublication;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The members are spliced in after the connect string, with the separating comma added only when
// there are some. Pass them without a leading or trailing comma: R"("a": 1)" gives
// {"connectString": ..., "a": 1}.
std::string publicationWith(const std::string& members) {
    return R"({"connectString": "File=\"/srv/x\";")" + (members.empty() ? "" : ", " + members) + "}";
}

TEST(ReuseSeancesPublication, TheSettingIsKeptAsTheHeaderText) {
    // An absent setting is the empty string, which the front tests below rely on to mean that no
    // header is sent.
    EXPECT_EQ(parsePublication(publicationWith(""), "/").servicesReuseSeances, "");
    EXPECT_EQ(parsePublication(publicationWith(R"("servicesReuseSeances": "mode=2;lifetime=60")"), "/")
                  .servicesReuseSeances,
              "mode=2;lifetime=60");
}

TEST(ReuseSeancesPublication, MalformedSettingsAndHeadersOfTheFrontAreRefused) {
    struct Case {
        const char* name;
        std::string members;
        const char* named;  // what the message names
    } cases[] = {
        {"unknown mode", R"("servicesReuseSeances": "mode=7")", "servicesReuseSeances"},
        {"unknown part", R"("servicesReuseSeances": "mode=2;size=3")", "servicesReuseSeances"},
        {"not a string", R"("servicesReuseSeances": 2)", "servicesReuseSeances"},
        {"line break", R"("servicesReuseSeances": "mode=2\r\nX: y")", "servicesReuseSeances"},
        {"reuse among the headers", R"("headers": {"Ovra-servicesReuseSeances": "mode=2"})",
         "Ovra-servicesReuseSeances"},
        {"server user among the headers", R"("headers": {"ovra-serverusername": "admin"})", "ovra-serverusername"},
    };
    // ADD_FAILURE lets the loop go on after an accepted case, where FAIL would end the test, and
    // the trace tells which case a failure belongs to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parsePublication(publicationWith(c.members), "/");
            ADD_FAILURE() << "accepted";
        } catch (const core::Exception& e) {
            EXPECT_NE(e.description().toUtf8().find(c.named), std::string::npos) << e.description().toUtf8();
        }
    }
}

TEST_F(FrontTest, TheReuseHeaderIsThePublicationsAndNeverTheClients) {
    // The client tries the header's own spelling, a variant with an underscore in lower case, and
    // the user header. All three must be gone from the request that gets past the front.
    const Headers spoofed = {{"Ovra-servicesReuseSeances", "mode=2;poolSize=100"},
                             {"ovra_servicesreuseseances", "mode=2"},
                             {"Ovra-serverUserName", "admin"}};
    auto publication = testPublication();
    // The mode differs from the client's mode=2, so the recorded value reveals whose header
    // arrived.
    publication.servicesReuseSeances = "mode=1;lifetime=600";
    startFront(publication);
    Client c(port_);
    auto a = c.request("GET", "/hs/svc", {}, spoofed);
    ASSERT_TRUE(a.ok) << a.error.message();
    // The recorder holds the request as the front passed it on, which is where the substitution
    // can be seen. The pointer is asserted before use because r.get() is handed to header() below.
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(header(r.get(), "Ovra-servicesReuseSeances"), "mode=1;lifetime=600");
    // Replacing the proper header is not enough: the underscore spelling has to be dropped too, or
    // a receiver that treats both characters alike would see two values.
    EXPECT_EQ(header(r.get(), "Ovra_servicesReuseSeances"), "<absent>");
    EXPECT_EQ(header(r.get(), "Ovra-serverUserName"), "<absent>");
}

// With no setting there is nothing to put in the header's place, so this shows that the client's
// copy is removed in its own right and not merely overwritten.
TEST_F(FrontTest, WithoutTheSettingNoRequestCarriesTheReuseHeader) {
    startFront();
    Client c(port_);
    auto a = c.request("GET", "/hs/svc", {}, {{"Ovra-servicesReuseSeances", "mode=2"}});
    ASSERT_TRUE(a.ok) << a.error.message();
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(header(r.get(), "Ovra-servicesReuseSeances"), "<absent>");
}

}  // namespace
