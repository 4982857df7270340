// The chart resource over HTTP against zorvhost and the demo infobase: a
// Clerk opens the sales dashboard and has its chart and its graphical
// scheme drawn; the pictures download from temporary storage as PNG files
// of the requested size, the scheme's hit areas come scaled as the
// configuration's interface variant asks. Gantt charts and dendrograms are
// not available on the demo platform.
#include <regex>

#include "HostFixture.h"

namespace {

constexpr const char* kDashboardForm = "0_5b8e3c1d-94a7-4f26-b0d3-7e1a2c6f48b9_1";  // Products.Dashboard
constexpr const char* kWsNamespace = "http://zorv.local/8.2/tarmex/ws";
constexpr const char* kOwnerId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// The width and height a PNG's header gives; {0, 0} when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

std::string firstMatch(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::string(match[1]) : std::string();
}

class ChartResourceTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        ASSERT_FALSE(clerk_.empty());
        formRef_ = openForm(clerk_, kDashboardForm);
        ASSERT_FALSE(formRef_.empty());
    }

    Answer post(const std::string& target, const std::string& body) {
        return inSession(clerk_, "POST", target, {"Content-Type: text/xml"}, body);
    }
    // The record of an element of the form at the attribute position.
    std::string record(int attribute, int width, int height, const std::string& more = {}) {
        return "<ChartParams><owner>" + formRef_ + "</owner><ownerId>" + kOwnerId + "</ownerId><index>" +
               std::to_string(attribute) + "</index><width>" + std::to_string(width) + "</width><height>" +
               std::to_string(height) + "</height><scale>0</scale><keepScale>false</keepScale>" + more +
               "</ChartParams>";
    }
    // The size of the PNG an address downloads.
    std::pair<std::uint32_t, std::uint32_t> downloaded(const std::string& address) {
        const Answer file = inSession(clerk_, "GET", "/" + address);
        EXPECT_EQ(file.status, 200) << address << file.head;
        return pngSize(file.body);
    }

    std::string clerk_, formRef_;
};

TEST_F(ChartResourceTest, TheChartIsDrawnAtTheRequestedSizeAndDownloadsAsPng) {
    const Answer drawn = post("/qorib/chart?cmd=chartImg", record(0, 400, 300));
    ASSERT_EQ(drawn.status, 200) << drawn;
    EXPECT_TRUE(std::regex_search(drawn.body, std::regex("<ChartResponseParam [^>]*xmlns=\"" + std::string(kWsNamespace))))
        << drawn.body;
    const std::string address = firstMatch(drawn.body, "<(?:\\w+:)?address[^>]*>(qorib/tempstorage/[^<]+)<");
    ASSERT_FALSE(address.empty()) << drawn.body;
    EXPECT_EQ(downloaded(address), std::make_pair(400u, 300u));
}

TEST_F(ChartResourceTest, TheSchemeAnswersBothPicturesAndItsHitAreasScaledForTheInterfaceVariant) {
    const Answer drawn = post("/qorib/chart?cmd=flowchartImg",
                              record(1, 500, 120, "<withSecondPicture>true</withSecondPicture><withHitAreas>1</withHitAreas>"));
    ASSERT_EQ(drawn.status, 200) << drawn;
    const std::string addresses = firstMatch(drawn.body, "<(?:\\w+:)?address>([^<]+)<");
    const auto bar = addresses.find('|');
    ASSERT_NE(bar, std::string::npos) << drawn.body;
    for (const std::string& address : {addresses.substr(0, bar), addresses.substr(bar + 1)})
        EXPECT_EQ(downloaded(address), std::make_pair(500u, 120u)) << address;

    // The demo's variant 8 below compatibility 80310 draws at 123 %: the
    // areas in reverse item order, each corner v as v * 1.23 rounded.
    std::vector<std::string> areas;
    static const std::regex area("<(?:\\w+:)?area id=\"(\\d+)\">(.*?)</(?:\\w+:)?area>");
    for (auto it = std::sregex_iterator(drawn.body.begin(), drawn.body.end(), area); it != std::sregex_iterator(); ++it)
        areas.push_back((*it)[1].str() + ":" + std::regex_replace((*it)[2].str(), std::regex("<[^>]*point x=\"(-?\\d+)\" y=\"(-?\\d+)\"/>"), "($1,$2)"));
    EXPECT_EQ(areas, (std::vector<std::string>{
                         "3:<polyline>(357,25)(480,25)(480,86)(357,86)</polyline>",
                         "2:<polyline>(185,25)(308,25)(308,86)(185,86)</polyline>",
                         "1:<polyline>(12,25)(135,25)(135,86)(12,86)</polyline>",
                     }))
        << drawn.body;
    EXPECT_EQ(firstMatch(drawn.body, "<(?:\\w+:)?order>([^<]*)<"), "1 2 3");
    EXPECT_NE(drawn.body.find("width=\"480\" height=\"86\""), std::string::npos) << drawn.body;
}

TEST_F(ChartResourceTest, GanttChartsAndDendrogramsAreNotAvailableAndTheTableHoldsTheRest) {
    const struct {
        const char* command;
        const char* text;
    } unavailable[] = {
        {"ganttChartImg", "Gantt charts are not available on this server"},
        {"ganttChartImgValue", "Gantt charts are not available on this server"},
        {"dendrogramImg", "Dendrograms are not available on this server"},
    };
    for (const auto& c : unavailable) {
        const Answer answer = post(std::string("/qorib/chart?cmd=") + c.command, record(0, 100, 100));
        EXPECT_EQ(answer.status, 500) << c.command << answer;
        EXPECT_NE(answer.body.find(c.text), std::string::npos) << c.command << answer.body;
    }
    EXPECT_EQ(inSession(clerk_, "GET", "/qorib/chart?cmd=chartImg").status, 405);
    EXPECT_EQ(post("/qorib/chart?cmd=pieChartImg", record(0, 100, 100)).status, 501);
    // A picture of more than a million pixels is refused with the internal code.
    const Answer huge = post("/qorib/chart?cmd=chartImg", record(0, 1001, 1000));
    EXPECT_EQ(huge.status, 500) << huge;
    EXPECT_EQ(huge.header("zorv-error-code"), "-13") << huge;
    // A path that names no element of the form is refused, never answered as an empty success.
    const Answer nowhere = post("/qorib/chart?cmd=chartImg", record(40, 100, 100));
    EXPECT_EQ(nowhere.status, 404) << nowhere;
}

}  // namespace
