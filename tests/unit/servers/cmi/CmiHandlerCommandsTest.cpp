// The handlers of commands: one, one with its modules' method definitions, a list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CmiPathFixture.h"

namespace zorvtest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

bool cachedForAYear(const Answer& answer) {
    return answer.header("Cache-Control").find("max-age=31536000") != std::string::npos;
}

// The identifier is random because most callers tell the modules apart by name alone. A test that
// depends on the identifier sets it afterwards.
host::HandlerEntry entryOf(const char* module) {
    host::HandlerEntry entry;
    entry.ref.kind = 1;
    entry.ref.firstText = WString::fromUtf8(module);
    entry.ref.firstId = core::create_UUID();
    return entry;
}

class CmiHandlerCommandsTest : public CmiPathFixture {};

// The form of the segment chooses the lookup: text with a number, a colon and a GUID goes by
// identifier, OnOpen by name. A missing handler is 204 and may be cached just like one that was
// found, and nothing is written for it.
TEST_F(CmiHandlerCommandsTest, HandlerByIdentifierOrNameAndNoContentWhenMissing) {
    const Answer byId = cmi("GET", "handler/2:5a000000-0000-4000-8000-000000000003");
    EXPECT_EQ(byId.status, 200u);
    EXPECT_THAT(byId.body, HasSubstr("by=\"writeHandlerInfo\""));
    EXPECT_TRUE(cachedForAYear(byId));
    commandInterface.found = false;
    const Answer byName = cmi("GET", "handler/OnOpen");
    EXPECT_EQ(byName.status, 204u);
    EXPECT_TRUE(cachedForAYear(byName));
    EXPECT_THAT(log.events(), ElementsAre("findHandlerById 2:5a000000-0000-4000-8000-000000000003",
                                          "writeHandlerInfo", "findHandlerByName OnOpen"));
    EXPECT_EQ(cmi("GET", "handler").status, 404u);
    EXPECT_EQ(cmi("GET", "handler/a/b").status, 404u);
    EXPECT_EQ(cmi("POST", "handler/a").status, 405u);
}

// The underscore becomes a colon, so 0_1234 is read as 0:1234. The short number is decimal and
// fills the end of the GUID: 1234 is 4d2 in hexadecimal.
TEST_F(CmiHandlerCommandsTest, HandlerExTakesUnderscoresForColons) {
    const Answer answer = cmi("GET", "handlerEx/0_1234");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_THAT(answer.body, HasSubstr("by=\"writeHandlerInfoEx\""));
    EXPECT_TRUE(cachedForAYear(answer));
    EXPECT_THAT(log.events(), ElementsAre("findHandlerById 0:00000000-0000-0000-0000-0000000004d2",
                                          "writeHandlerInfoEx"));
}

// The rows fix the order of the checks. A bad identifier is 400 even when the point is unknown as
// well. An unknown point is 404 even when the handler is missing too. Only then does a missing
// handler give 204.
TEST_F(CmiHandlerCommandsTest, HandlerExRefusesWhatIsNoIdentifierOrNoPoint) {
    struct Case {
        const char* target;
        bool handlerExists;
        std::uint32_t status;
    } cases[] = {
        {"handlerEx/zz", true, 400},
        {"handlerEx/zz?np=nowhere", true, 400},
        {"handlerEx/0_1234?np=nowhere", true, 404},
        {"handlerEx/0_1234?np=nowhere", false, 404},
        {"handlerEx/0_1234", false, 204},
        {"handlerEx", true, 404},
        {"handlerEx/0_1/0_2", true, 404},
    };
    for (const Case& c : cases) {
        commandInterface.found = c.handlerExists;
        EXPECT_EQ(cmi("GET", c.target).status, c.status) << c.target;
    }
    // None of these requests may reach the writing, the 204 included.
    EXPECT_EQ(log.count("writeHandlerInfoEx"), 0u);
}

// The point named by np is resolved first, and its text is then fetched from the command interface
// with useFO at its default of 1.
TEST_F(CmiHandlerCommandsTest, HandlerExAddsThePointTextWithItsPresentations) {
    serializer.points["home"] = compositeId(0, core::guid("5A000000-0000-4000-8000-0000000000EE"));
    const Answer answer = cmi("GET", "handlerEx/0_1234?np=home");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_EQ(serializer.writtenEx.pointText, u"Sales");
    // Temporary storage knows no presentation of the text: both are the text.
    EXPECT_EQ(serializer.writtenEx.presentation1, u"Sales");
    EXPECT_EQ(serializer.writtenEx.presentation2, u"Sales");
    EXPECT_THAT(log.events(), Contains("getPointText 0:5a000000-0000-4000-8000-0000000000ee useFO 1"));
}

// The storage is searched by the point's text, so its key must be the text the command interface
// returns, Sales. What it keeps replaces the plain text in both presentations, while pointText
// itself stays unchanged.
TEST_F(CmiHandlerCommandsTest, HandlerExTakesThePresentationsTheTemporaryStorageKeeps) {
    presentationStorage.presentations["Sales"] = {u"Sales of the month", u"Sales, monthly"};
    processObject->registerService(host::ITempStorageService::iid, &presentationStorage);
    serializer.points["home"] = compositeId(0, core::guid("5A000000-0000-4000-8000-0000000000EE"));
    ASSERT_EQ(cmi("GET", "handlerEx/0_1234?np=home").status, 200u);
    EXPECT_EQ(serializer.writtenEx.pointText, u"Sales");
    EXPECT_EQ(serializer.writtenEx.presentation1, u"Sales of the month");
    EXPECT_EQ(serializer.writtenEx.presentation2, u"Sales, monthly");

    // A point without text is looked up nowhere.
    commandInterface.pointText.clear();
    ASSERT_EQ(cmi("GET", "handlerEx/0_1234?np=home").status, 200u);
    EXPECT_TRUE(serializer.writtenEx.presentation1.empty());
    EXPECT_TRUE(serializer.writtenEx.presentation2.empty());
}

// The modules stand at the same index as the handler's entries. The empty entry in the middle
// therefore keeps its place with no methods, and no definitions are asked for it. For the web
// client the methods come from the client support, and the module text stays empty.
TEST_F(CmiHandlerCommandsTest, WebClientGetsTheMethodsOfEveryModuleTheHandlerNames) {
    processObject->registerService(host::IClientSupport::iid, &clientSupport);
    // Zero says that the handler came without definitions, so they have to be gathered here.
    commandInterface.handler.moduleDefsGiven = 0;
    commandInterface.handler.entries = {entryOf("Sales"), host::HandlerEntry{}, entryOf("Stock")};
    const Answer answer = cmi("GET", "handlerEx/0_1234");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const auto& modules = serializer.writtenEx.modules;
    // Stops the test before the indexes below could run past the end.
    ASSERT_EQ(modules.size(), 3u);
    ASSERT_EQ(modules[0].methods.size(), 1u);
    EXPECT_EQ(modules[0].methods[0].name, u"SalesMethod");
    EXPECT_TRUE(modules[1].methods.empty()) << "an entry that names no module";
    ASSERT_EQ(modules[2].methods.size(), 1u);
    EXPECT_EQ(modules[2].methods[0].name, u"StockMethod");
    EXPECT_TRUE(modules[0].text.empty());
    EXPECT_THAT(log.events(), ElementsAre("findHandlerById 0:00000000-0000-0000-0000-0000000004d2",
                                          "getMethodDefs Sales web 1", "getMethodDefs Stock web 1",
                                          "writeHandlerInfoEx"));
}

// With a thin client the method definitions come from listModuleMethodDefs and not from
// getMethodDefs, and the module's text is sent along.
TEST_F(CmiHandlerCommandsTest, OtherClientsGetTheModuleTextAndServerMethodsOfEveryEntry) {
    reopenWithDemo(u"ThinClient");
    host::HandlerEntry pricing = entryOf("Pricing");
    // A fixed identifier replaces the random one, because the text expected below belongs to one
    // particular module.
    pricing.ref.firstId = core::guid("8c3d5e27-61f4-4a9b-b0d8-7e2f9a14c562");
    commandInterface.handler.moduleDefsGiven = 0;
    commandInterface.handler.entries = {pricing};
    const Answer answer = cmi("GET", "handlerEx/0_1234");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const auto& modules = serializer.writtenEx.modules;
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_THAT(modules[0].text.toUtf8(), HasSubstr("Total"));
    ASSERT_EQ(modules[0].methods.size(), 1u);
    EXPECT_EQ(modules[0].methods[0].name, u"Refresh");
    EXPECT_THAT(log.events(), ElementsAre("findHandlerById 0:00000000-0000-0000-0000-0000000004d2",
                                          "listModuleMethodDefs Pricing ", "writeHandlerInfoEx"));
}

// The counterpart of the two tests above: moduleDefsGiven is left as it is, and although there is
// an entry, no modules are added.
TEST_F(CmiHandlerCommandsTest, HandlerWhoseDefinitionsAreGivenAddsNone) {
    commandInterface.handler.entries = {entryOf("Sales")};
    ASSERT_EQ(cmi("GET", "handlerEx/0_1234").status, 200u);
    EXPECT_TRUE(serializer.writtenEx.modules.empty());
}

// The identifiers come from the serializer's list and not from the body, so the empty element is
// enough. Both are filled in one call, and a further path segment does no harm here, unlike with
// the other handler commands.
TEST_F(CmiHandlerCommandsTest, HandlersInfosFillsOneItemPerIdentifier) {
    serializer.handlerIds = {compositeId(0, core::create_UUID()), compositeId(1, core::create_UUID())};
    const Answer answer = cmi("POST", "handlersInfos/ignored", "<ids/>");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_EQ(serializer.writtenCount, 2u);
    EXPECT_TRUE(cachedForAYear(answer));
    EXPECT_THAT(log.events(), ElementsAre("readHandlerIds", "fillHandlerInfos 2", "writeHandlerInfos"));
}

// The body is read even though there is no object to ask, as the single log entry shows. Nothing
// is filled or written, and the empty answer may still be cached.
TEST_F(CmiHandlerCommandsTest, HandlersInfosWithoutObjectIsNoContent) {
    infoBaseContext.commandInterface.reset();
    const Answer answer = cmi("POST", "handlersInfos", "<ids/>");
    EXPECT_EQ(answer.status, 204u);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_TRUE(cachedForAYear(answer));
    EXPECT_THAT(log.events(), ElementsAre("readHandlerIds"));
    EXPECT_EQ(cmi("GET", "handlersInfos").status, 405u);
}

}  // namespace
}  // namespace zorvtest
