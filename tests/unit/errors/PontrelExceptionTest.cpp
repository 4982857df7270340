// The resource-server exception and the conversion failures of text values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestObjects.h"
#include "answers/XmlValueText.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/Services.h"
#include "module/ZorvModule.h"

using namespace zorvcore;
using ::testing::Return;
using zorvtest::TestObject;

namespace {

// Stands in for the service that words the exception's description. The constructors look it up by
// class id in the current process, so a test sees it only after withMessageService().
class MockMessageService : public TestObject<host::IPontrelMessageService> {
public:
    MOCK_METHOD(core::WString, formatMessage, (std::int32_t, std::uint32_t, const core::WString&, const core::WString&),
                (override));
    MOCK_METHOD(core::WString, formatStatusMessage, (std::int32_t, const core::WString&), (override));
};

// Words the conversion failures of text values. It is registered within the single test that needs
// it.
class MockXmlMessages : public TestObject<xml2::IXmlMessageService> {
public:
    MOCK_METHOD(core::WString, formatMessage, (std::int32_t, const core::WString&), (override));
};

// Supplies two texts for a read failure: first the position, then the message that contains it.
class MockKeboMessages : public TestObject<kebo::IKeboMessageService> {
public:
    MOCK_METHOD(core::WString, describePosition, (xml2::IXmlReader*, std::int32_t), (override));
    MOCK_METHOD(core::WString, formatMessage, (std::int32_t, const core::WString&), (override));
};

// The scope takes the address of the process, so the process is declared first. Members are
// destroyed in reverse order, so the scope ends while the process still exists.
class PontrelExceptionTest : public ::testing::Test {
protected:
    // Called by the tests rather than by the fixture's set-up, so that a test can first build
    // exceptions with no service registered.
    void withMessageService() { process.addInstance(host::IPontrelMessageService::clsid, &messages); }

    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope{&process};
    MockMessageService messages;
    zorvtest::FakeHttpRequest request;
};

}  // namespace

TEST_F(PontrelExceptionTest, FromRequestKeepsTheRequestAndAsksTheMessageService) {
    withMessageService();
    request.method = host::kMethodGet;
    request.path = u"/x";
    request.userAgent = u"agent/1.0";
    request.texts1 = {u"a", u"b"};
    request.texts2 = {u"c"};
    // The GET constant reaches the service as method number 3. The last argument stays empty
    // because this constructor is given no text of its own.
    EXPECT_CALL(messages, formatMessage(404, 3u, core::WString(u"/x"), core::WString()))
        .WillOnce(Return(core::WString(u"404 Not Found: GET /x")));

    PontrelException e(404, &request);
    EXPECT_EQ(e.getStatus(), 404);
    EXPECT_EQ(e.method(), 3u);
    EXPECT_EQ(e.path(), u"/x");
    EXPECT_EQ(e.userAgent(), u"agent/1.0");
    EXPECT_EQ(e.requestTexts1(), (std::vector<core::WString>{u"a", u"b"}));
    EXPECT_EQ(e.requestTexts2(), (std::vector<core::WString>{u"c"}));
    EXPECT_EQ(e.description(), u"404 Not Found: GET /x");
    EXPECT_TRUE(e.uuid().isNull());
    EXPECT_EQ(e.kind(), PontrelException::kKind);
    // The process counts how often it hands out an instance, so a constructor that asked for the
    // service twice would fail here.
    EXPECT_EQ(process.creations(host::IPontrelMessageService::clsid), 1) << "the service is made for the one call";

    PontrelException copy = e;
    EXPECT_EQ(copy.description(), e.description());
    EXPECT_EQ(copy.requestTexts1(), e.requestTexts1());
}

TEST_F(PontrelExceptionTest, FromStatusWithAndWithoutTheMessageService) {
    // With no service registered, construction still succeeds and the description stays empty.
    PontrelException bare(400);
    EXPECT_EQ(bare.description(), u"");
    EXPECT_EQ(bare.method(), PontrelException::kNoMethod);
    EXPECT_TRUE(bare.path().empty());

    // The service is still unregistered, so this description can only come from the argument.
    PontrelException withText(400, u"bad value", nullptr, core::kNullGuid, {}, {}, core::kNullGuid);
    EXPECT_EQ(withText.description(), u"bad value");

    withMessageService();
    // An exception without a request has no method or path to word, so it must ask
    // formatStatusMessage and not formatMessage.
    EXPECT_CALL(messages, formatStatusMessage(-5, core::WString()))
        .WillOnce(Return(core::WString(u"The request cannot be repeated")));
    // Negative statuses are kept with their sign. The method of an exception without a request is
    // the all-ones value, not 0.
    PontrelException internal(-5);
    EXPECT_EQ(internal.getStatus(), -5);
    EXPECT_EQ(internal.method(), 0xFFFFFFFFu);
    EXPECT_EQ(internal.description(), u"The request cannot be repeated");
}

TEST_F(PontrelExceptionTest, FullFormPassesItsPartsToTheBase) {
    // The two GUIDs differ so that swapped arguments would show: the fourth argument comes back
    // from id(), the last one from uuid().
    const core::Guid ownId = core::guid("11111111-2222-3333-4444-555555555555");
    const core::Guid id = core::guid("66666666-7777-8888-9999-000000000000");
    core::ExceptionCategories categories;
    categories.set(3);
    core::Exception cause(u"inner");
    PontrelException e(409, u"conflict", exceptionObject(cause), ownId, categories, u"details", id);
    EXPECT_EQ(e.getStatus(), 409);
    EXPECT_EQ(e.uuid(), id);
    EXPECT_EQ(e.id(), ownId);
    EXPECT_EQ(e.categories(), categories);
    EXPECT_EQ(e.details(), u"details");
    ASSERT_TRUE(e.inner());
    EXPECT_EQ(e.inner()->exception().description(), u"inner");
}

TEST_F(PontrelExceptionTest, RaisedThroughTheBaseKeepsItsType) {
    PontrelException e(503);
    // The copy is held and raised through the base class. If clone() or raise() sliced it to
    // core::Exception, the handler below would not match and the test would fail.
    std::unique_ptr<core::Exception> copy(e.clone());
    try {
        copy->raise();
        FAIL();
    } catch (const PontrelException& caught) {
        EXPECT_EQ(caught.getStatus(), 503);
    }
    // The two-argument form reads the request, so a null one is refused at construction. The
    // status-only form above needs none.
    EXPECT_THROW(PontrelException(404, nullptr), core::IllegalArgumentException);
}

TEST_F(PontrelExceptionTest, ModuleStringsComeFromTheModuleBundle) {
    EXPECT_EQ(loadModuleString("IDS_ERR_FILEINFOBASE_COMPONENT_MISSING"),
              u"A component required by the file infobase cannot be loaded");
    // An unknown key gives an empty text, not an exception, so callers can test for a missing
    // text.
    EXPECT_TRUE(loadModuleString("IDS_NO_SUCH_KEY").empty());
}

TEST_F(PontrelExceptionTest, BooleanTexts) {
    struct Case {
        const char16_t* text;
        bool value;
    } cases[] = {{u"1", true}, {u"0", false}, {u"TRUE", true}, {u"False", false}, {u"true", true}, {u"false", false}};
    // The words are matched without regard to case, while of the digits just "1" and "0" are
    // accepted.
    for (const auto& c : cases) EXPECT_EQ(parseBooleanText(c.text), c.value) << core::WString(c.text).toUtf8();

    // The whole text must match: "10" and "t" fail although they begin like accepted values, and "
    // true" fails because spaces are not trimmed.
    for (const char16_t* bad : {u"yes", u"10", u"", u"t", u"2", u" true"}) {
        try {
            parseBooleanText(bad);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << core::WString(bad).toUtf8();
        } catch (const xml2::XMLException& e) {
            EXPECT_EQ(e.code(), -6);
            // There is no reader behind a plain text value, so line and column are both -1.
            EXPECT_EQ(e.line(), -1);
            EXPECT_EQ(e.column(), -1);
        }
    }
}

TEST_F(PontrelExceptionTest, NumericTexts) {
    struct Case {
        const char16_t* text;
        const char* value;
    } cases[] = {{u"12abc", "12"}, {u"-3.5", "-3.5"}, {u"0", "0"}, {u"42", "42"}};
    // Parsing stops at the first character that cannot continue the number, so "12abc" gives 12.
    // Comparing the values as text keeps "-3.5" exact.
    for (const auto& c : cases) EXPECT_EQ(parseNumeric(c.text).toString(), c.value);
    // At least one digit is required; a lone sign is not read as zero.
    for (const char16_t* bad : {u"abc", u"", u"-"}) EXPECT_THROW(parseNumeric(bad), xml2::XMLException);
}

TEST_F(PontrelExceptionTest, ConversionExceptionTextsComeFromTheComponentServices) {
    MockXmlMessages xmlMessages;
    process.addInstance(xml2::IXmlMessageService::clsid, &xmlMessages);
    // Expected twice: once for the exception made directly below, once for the one passed as the
    // cause of the read failure.
    EXPECT_CALL(xmlMessages, formatMessage(-6, core::WString()))
        .Times(2)
        .WillRepeatedly(Return(core::WString(u"conversion failed")));
    EXPECT_EQ(makeXmlConversionException({}).description(), u"conversion failed");

    MockKeboMessages keboMessages;
    process.addInstance(kebo::IKeboMessageService::clsid, &keboMessages);
    // The two calls form a chain: reader null and position 7 give "position 7", which
    // formatMessage then receives with code 11 to build the final description.
    EXPECT_CALL(keboMessages, describePosition(nullptr, 7)).WillOnce(Return(core::WString(u"position 7")));
    EXPECT_CALL(keboMessages, formatMessage(11, core::WString(u"position 7")))
        .WillOnce(Return(core::WString(u"cannot read at position 7")));
    kebo::KeboException e = makeKeboReadException(nullptr, 7, exceptionObject(makeXmlConversionException({})));
    EXPECT_EQ(e.code(), 11);
    EXPECT_EQ(e.kind(), kebo::KeboException::kKind);
    EXPECT_EQ(e.description(), u"cannot read at position 7");
    ASSERT_TRUE(e.inner());
    EXPECT_EQ(e.inner()->exception().kind(), xml2::XMLException::kKind);
}

TEST_F(PontrelExceptionTest, ReportGoesToTheProcessContextServiceWhenThereIsOne) {
    zorvtest::RecordingProcessContext reports;
    // Reported before the service is registered. The single entry found later shows that this
    // report was dropped, not kept for delivery.
    reportException(PontrelException(500), 12, "PontrelInfoBaseImpl");  // no service: nothing happens
    process.addService(host::IProcessContextService::iid, &reports);
    reportException(core::Exception(u"failed"), 34, "PontrelInfoBaseImpl");
    ASSERT_EQ(reports.descriptions.size(), 1u);
    EXPECT_EQ(reports.descriptions[0], u"failed");
    EXPECT_EQ(reports.lines[0], 34);
    EXPECT_EQ(reports.files[0], "PontrelInfoBaseImpl");
    EXPECT_FALSE(reports.flags[0]);
}
