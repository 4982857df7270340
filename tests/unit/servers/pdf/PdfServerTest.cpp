// The pdf server: each command reads its record from the body, calls the
// call target's operation of its name and writes the result; no command
// makes a call description of its own; a malformed record ends the command
// before the call target.
#include <gtest/gtest.h>

#include "ReportDoubles.h"

namespace zorvtest {
namespace {

class PdfServerTest : public ReportServersFixture {};

const std::string kDocument = "<Document><document>report.pdf</document><name>terms.txt</name></Document>";

TEST_F(PdfServerTest, EachCommandCallsItsOperationAndWritesItsResult) {
    const struct {
        const char* command;
        std::string body;
        const char* called;
        const char* written;
    } cases[] = {
        {"writeAttachments", kDocument, "writeAttachments report.pdf terms.txt", ">attached</Result>"},
        {"writeAttachmentsDeletion", kDocument, "writeAttachmentsDeletion report.pdf terms.txt", ">deleted</Result>"},
        {"writeSignature",
         "<Document><signer>Clerk</signer><document>a.pdf</document>"
         "<signature><value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"xs:string\">s</value>"
         "</signature></Document>",
         "writeSignature a.pdf Clerk", ">signed</Result>"},
        {"getAttachments", "<Document><document>a.pdf</document></Document>", "getAttachments a.pdf", ">attachments<"},
        {"getSignatureDescriptions", "<Document><document>a.pdf</document></Document>", "getSignatureDescriptions a.pdf",
         ">descriptions<"},
        {"verifySignatures", "<Document><document>a.pdf</document><certificate>ca</certificate></Document>",
         "verifySignatures a.pdf ca", ">valid<"},
        {"writeRepresentationObject", kDocument, "writeRepresentationObject report.pdf", ">represented</Result>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        log.clear();
        const Answer answer = command("POST", std::string("/qorib/pdf?cmd=") + c.command, c.body);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(log, ReportLog{c.called});
        EXPECT_NE(answer.body.find(c.written), std::string::npos) << answer.body;
    }
    EXPECT_EQ(target.currentCalls, std::vector<std::string>(std::size(cases), "none"));
}

TEST_F(PdfServerTest, AMalformedRecordIsRefusedBeforeTheCallTarget) {
    for (const char* body : {"<Document><size>1</size></Document>", "<Document><name>a</name><name>b</name></Document>",
                             "<Document>text</Document>", "<Document>"}) {
        EXPECT_EQ(command("POST", "/qorib/pdf?cmd=writeAttachments", std::string(body)).status, 400u) << body;
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(PdfServerTest, EveryReportServerAnswers406WithoutInfoBaseContext) {
    handler.connection = nullptr;
    for (const char* target : {"/qorib/pdf?cmd=getAttachments", "/qorib/representablebatch?cmd=print",
                               "/qorib/querywizard?cmd=ConnectToExternalDataProcessor", "/qorib/geoscheme?cmd=query",
                               "/qorib/eds?cmd=connectExternalDataSource&name=Warehouse"})
        EXPECT_EQ(send("POST", target, core::kNullGuid, {}, std::string("<x/>")).status, 406u) << target;
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zorvtest
