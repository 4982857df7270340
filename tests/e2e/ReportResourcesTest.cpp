// The report resources over HTTP against zorvhost and the demo infobase, in
// a Clerk's session: external data sources connect and disconnect by name,
// the geographical scheme answers its areas, and PDF documents, print
// batches and the query wizard say that the demo platform has none.
#include <regex>

#include "HostFixture.h"

namespace {

constexpr const char* kNotFoundText = "External data source not found";

std::string printBatch(int mode) {
    return "<PrintBatch><batchId>7d2c1e4a-5b3f-4a69-8e10-2c4b6d8f0a13</batchId><text>Invoice</text><mode>" +
           std::to_string(mode) + "</mode></PrintBatch>";
}

class ReportResourcesTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        ASSERT_FALSE(clerk_.empty());
    }
    Answer asClerk(const std::string& method, const std::string& target, const std::string& body = {}) {
        std::vector<std::string> headers;
        if (!body.empty()) headers.push_back("Content-Type: text/xml");
        return inSession(clerk_, method, target, std::move(headers), body);
    }

    std::string clerk_;
};

TEST_F(ReportResourcesTest, AnExternalDataSourceConnectsAndDisconnectsByItsName) {
    const Answer missing = asClerk("POST", "/qorib/eds?cmd=connectExternalDataSource");
    EXPECT_EQ(missing.status, 500) << missing;
    EXPECT_NE(missing.body.find(kNotFoundText), std::string::npos) << missing.body;

    const Answer connected = asClerk("POST", "/qorib/eds?cmd=connectExternalDataSource&name=Warehouse");
    EXPECT_EQ(connected.status, 200) << connected;
    EXPECT_TRUE(connected.body.empty()) << connected.body;
    EXPECT_EQ(connected.header("Cache-Control"), "private, no-store");

    const Answer upperCase = asClerk("POST", "/qorib/eds?cmd=connectExternalDataSource&NAME=PriceFeed");
    EXPECT_EQ(upperCase.status, 200) << upperCase;

    const Answer unknown = asClerk("POST", "/qorib/eds?cmd=connectExternalDataSource&name=Ledger");
    EXPECT_EQ(unknown.status, 500) << unknown;
    EXPECT_NE(unknown.body.find("Ledger"), std::string::npos) << unknown.body;

    const Answer disconnected = asClerk("GET", "/qorib/eds?cmd=disconnectExternalDataSource&name=Warehouse");
    EXPECT_EQ(disconnected.status, 200) << disconnected;
    EXPECT_TRUE(disconnected.body.empty()) << disconnected.body;

    EXPECT_EQ(asClerk("GET", "/qorib/eds?cmd=connectExternalDataSource&name=Warehouse").status, 405);
    EXPECT_EQ(asClerk("POST", "/qorib/eds?cmd=disconnectExternalDataSource&name=Warehouse").status, 405);
}

TEST_F(ReportResourcesTest, TheGeographicalSchemeAnswersItsAreas) {
    const Answer all = asClerk("POST", "/qorib/geoscheme?cmd=query", "<GeoSchemeQuery><scheme>SalesRegions</scheme></GeoSchemeQuery>");
    ASSERT_EQ(all.status, 200) << all;
    for (const char* area : {"North", "South", "East", "Harbour"})
        EXPECT_NE(all.body.find(std::string(">") + area + "<"), std::string::npos) << area << all.body;
    EXPECT_TRUE(std::regex_search(all.body, std::regex("xsi:type=\"Structure\"")));

    // A viewport over the south-west corner meets the South area alone.
    const Answer corner = asClerk("POST", "/qorib/geoscheme?cmd=query",
                                  "<GeoSchemeQuery><viewport left=\"0\" top=\"20\" right=\"20\" bottom=\"0\"/></GeoSchemeQuery>");
    ASSERT_EQ(corner.status, 200) << corner;
    EXPECT_NE(corner.body.find(">South<"), std::string::npos) << corner.body;
    EXPECT_EQ(corner.body.find(">North<"), std::string::npos) << corner.body;

    EXPECT_EQ(asClerk("POST", "/qorib/geoscheme?cmd=query", "<GeoSchemeQuery><scheme>Moon</scheme></GeoSchemeQuery>").status,
              500);
    EXPECT_EQ(asClerk("POST", "/qorib/geoscheme?cmd=query", "<GeoSchemeQuery><point x=\"north\"/></GeoSchemeQuery>").status,
              400);
    EXPECT_EQ(asClerk("GET", "/qorib/geoscheme?cmd=query").status, 405);
}

TEST_F(ReportResourcesTest, PdfPrintBatchesAndTheQueryWizardAreNotAvailable) {
    const std::string document = "<Document><document>report.pdf</document><name>terms.txt</name></Document>";
    const struct {
        const char* target;
        std::string body;
        const char* text;
    } unavailable[] = {
        {"/qorib/pdf?cmd=writeAttachments", document, "PDF documents are not available on this server"},
        {"/qorib/pdf?cmd=getAttachments", "<Document><document>report.pdf</document></Document>",
         "PDF documents are not available on this server"},
        {"/qorib/pdf?cmd=verifySignatures", "<Document><document>report.pdf</document></Document>",
         "PDF documents are not available on this server"},
        {"/qorib/representablebatch?cmd=print", printBatch(0), "Print batches are not available on this server"},
        {"/qorib/representablebatch?cmd=writeFile", printBatch(2), "Print batches are not available on this server"},
        {"/qorib/querywizard?cmd=ConnectToExternalDataProcessor", "",
         "External data processors are not available on this server"},
    };
    for (const auto& c : unavailable) {
        const Answer answer = asClerk("POST", c.target, c.body);
        EXPECT_EQ(answer.status, 500) << c.target << answer;
        EXPECT_NE(answer.body.find(c.text), std::string::npos) << c.target << answer.body;
    }

    // What the client prints itself needs nothing of the server.
    const Answer forPrinting = asClerk("POST", "/qorib/representablebatch?cmd=writeFileForPrinting", printBatch(2));
    EXPECT_EQ(forPrinting.status, 200) << forPrinting;
    EXPECT_NE(forPrinting.body.find("<Files"), std::string::npos) << forPrinting.body;
    EXPECT_EQ(asClerk("POST", "/qorib/representablebatch?cmd=print", printBatch(3)).status, 204);

    // A malformed record is the reader's failure, before the call target.
    EXPECT_EQ(asClerk("POST", "/qorib/pdf?cmd=writeAttachments", "<Document><size>9</size></Document>").status, 400);

    const struct {
        const char* method;
        const char* target;
        int status;
    } refused[] = {
        {"GET", "/qorib/pdf?cmd=getAttachments", 405},
        {"GET", "/qorib/representablebatch?cmd=print", 405},
        {"GET", "/qorib/querywizard?cmd=ConnectToExternalDataProcessor", 405},
        {"POST", "/qorib/pdf?cmd=readAttachments", 501},
        {"POST", "/qorib/representablebatch?cmd=printAll", 501},
        {"POST", "/qorib/querywizard?cmd=connect", 501},
        {"POST", "/qorib/geoscheme?cmd=draw", 501},
        {"POST", "/qorib/eds?cmd=connect", 501},
    };
    for (const auto& c : refused)
        EXPECT_EQ(asClerk(c.method, c.target, std::string(c.method) == "POST" ? printBatch(0) : "").status, c.status)
            << c.method << " " << c.target;
}

}  // namespace
