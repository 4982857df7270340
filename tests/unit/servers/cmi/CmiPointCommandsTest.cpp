// Navigation points and their texts, and the keyboard shortcuts of the interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CmiPathFixture.h"

namespace zorvtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Requests the point and shortcuts paths and checks the answer together with the exact sequence of
// logged operations. The sequence shows the server's choice: no further path asks for the start
// point, a text that parses as a reference gives the point's text, and other text is used to find
// a point. Tests list the references that parse in serializer.points before the request.
bool cachedForAYear(const Answer& answer) {
    return answer.header("Cache-Control").find("max-age=31536000") != std::string::npos;
}

class CmiPointCommandsTest : public CmiPathFixture {};

TEST_F(CmiPointCommandsTest, PointWithoutFurtherPathIsTheStartPoint) {
    const Answer answer = cmi("GET", "point");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_THAT(answer.body, HasSubstr("NavigationPoint"));
    EXPECT_EQ(serializer.writtenText, core::to_string(commandInterface.startItem));
    EXPECT_TRUE(cachedForAYear(answer));
    EXPECT_THAT(log.events(), ElementsAre("getStartPoint", "writeNavigationPoint"));
}

TEST_F(CmiPointCommandsTest, PointReferenceIsAnsweredWithItsText) {
    // Listing the text makes parsePointRef succeed; type 4 then appears in the log as the "4:"
    // before the identifier.
    serializer.points["a/b"] = compositeId(4, core::guid("5A000000-0000-4000-8000-0000000000AB"));
    const Answer answer = cmi("GET", "point/a/b?useFO=0");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_THAT(answer.body, HasSubstr(">Sales<"));
    EXPECT_THAT(answer.body, HasSubstr("string"));
    EXPECT_TRUE(cachedForAYear(answer));
    // No writer of the recording serializer appears here, because the text is answered as a plain
    // string and not as a navigation point.
    EXPECT_THAT(log.events(), ElementsAre("parsePointRef a/b",
                                          "getPointText 4:5a000000-0000-4000-8000-0000000000ab useFO 0"));
}

TEST_F(CmiPointCommandsTest, TextThatIsNoReferenceFindsThePointItNames) {
    const Answer answer = cmi("GET", "point/a/b");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_EQ(serializer.writtenText, core::to_string(commandInterface.foundItem));
    EXPECT_THAT(log.events(), ElementsAre("parsePointRef a/b", "findPointByText a/b", "writeNavigationPoint"));
}

TEST_F(CmiPointCommandsTest, WithoutObjectThePointsAreEmpty) {
    // With no object to ask, the point written has a null identifier and the shortcut list is
    // empty, yet both answers are 200.
    infoBaseContext.commandInterface.reset();
    ASSERT_EQ(cmi("GET", "point/a/b").status, 200u);
    EXPECT_EQ(serializer.writtenText, core::to_string(core::Guid{}));
    ASSERT_EQ(cmi("GET", "shortcuts").status, 200u);
    EXPECT_EQ(serializer.writtenCount, 0u);
}

TEST_F(CmiPointCommandsTest, ShortcutsIgnoreTheFurtherPath) {
    const Answer answer = cmi("GET", "shortcuts/any/thing");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_THAT(answer.body, HasSubstr("CommansShortCutInfoVector"));
    // The two entries come from the double's listShortcuts, so the further path did not keep the
    // object from being asked.
    EXPECT_EQ(serializer.writtenCount, 2u);
    EXPECT_TRUE(cachedForAYear(answer));
    EXPECT_EQ(cmi("POST", "shortcuts").status, 405u);
    EXPECT_EQ(cmi("POST", "point").status, 405u);
}

}  // namespace
}  // namespace zorvtest
