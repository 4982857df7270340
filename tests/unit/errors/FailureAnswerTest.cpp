// The failure ladder of a call that reads a form upload through the
// platform's reader: a body it cannot read answers 400, one past a bound 413,
// each with the reader's reason.
#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "host/Multipart.h"

namespace {

using namespace zorvtest;

class FailureAnswerTest : public RoadFixture {
protected:
    // The test server reads the request's form with the bounds and answers its field "a".
    void readFormsWith(host::MultipartFormLimits bounds) {
        limits = bounds;
        server.behaviour = [this](zorv::IRequestContext* context) {
            host::IHttpRequest* request = context->getRequest();
            core::NString type;
            request->getHeaderById(host::kHeaderContentType, type);
            host::IMultipartFormParser* parser = host::getMultipartFormParser();
            ASSERT_NE(parser, nullptr);
            host::MultipartFormData form;
            parser->parse(form, request->getBody().get(), type, limits);
            auto* response = context->getResponse();
            response->setStatus(200);
            core::write_all(response->getBodyStream().get(), form.fields.value(u"a").toUtf8());
        };
    }
    Answer upload(const std::string& body) {
        return send("POST", "/qorib/test/x", seance, {{"Content-Type", "multipart/form-data; boundary=b"}}, body);
    }

    host::MultipartFormLimits limits;
};

TEST_F(FailureAnswerTest, FormUploadsThatCannotBeReadAnswer400Or413WithTheReason) {
    startSeance();
    readFormsWith({.maxFieldBytes = 5});
    const std::string part = "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::uint32_t status;
        std::string text;
    } cases[] = {
        {"read", part + "12345\r\n--b--", 200, "12345"},
        {"malformed", part + "12345", 400, "The form data cannot be read: the body ends before its closing delimiter"},
        {"too large", part + "123456\r\n--b--", 413, "The form data is larger than allowed: a field is larger than 5 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = upload(c.body);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("zorv-error-code"), "");
        EXPECT_NE(a.body.find(c.text), std::string::npos) << a.body;
    }
}

}  // namespace
