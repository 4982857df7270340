// The login data's text for the log: the present fields in their order,
// secrets as "***" and never their values.
#include <gtest/gtest.h>

#include "TestObjects.h"
#include "session/LoginData.h"

using namespace zorvcore;

namespace {

TEST(LoginDataTest, TheDumpNamesThePresentFieldsInOrderAndMasksSecrets) {
    zorvtest::TestProcess process;  // without the connect-string service: phases in decimal
    zorvtest::ScopedProcess scope(&process);
    LoginData data;
    EXPECT_EQ(data.dump().toUtf8(), "()");

    constexpr Guid kSession = core::guid("0B5C9E7A-3D21-4F68-A4E0-91C7D2B6F358");
    data.user = u"Clerk";
    data.pwd = u"s3cret";
    data.credReq = u"request";
    data.auth2FCode = u"123456";
    data.secPswdPhase = SecuredPasswordPhase::kUserEstablished;
    data.version = u"8.3.19.1229";
    data.ansMode = true;
    data.number = 7;
    data.sessionId = kSession;
    data.seanceDbgSettings = {2, u"http://debugger", true};
    data.trmes = true;
    EXPECT_EQ(data.dump().toUtf8(), "(user:Clerk,pwd:***,credReq:***,secPswdPhase:2,version:8.3.19.1229,"
                                    "auth2FCode:***,ansMode:1,number:7,sessionId:" +
                                        core::to_string(kSession).toUtf8() +
                                        ",seanceDbgSettings:(2-http://debugger-1))");
    data.pwd.clear();
    EXPECT_EQ(data.dump().toUtf8().find("pwd"), std::string::npos) << "an empty password leaves its key out";
}

}  // namespace
