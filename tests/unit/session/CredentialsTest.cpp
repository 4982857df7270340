// The credentials a login brings: the "cred" parameter (Base64 of user,
// separator, password) and the "cred" member of a JSON body.
#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "core/Base64.h"
#include "session/Credentials.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// The value is split at the first separator only, so "a\bb\bc" gives the user "a" and a password
// that still holds a backspace. The separator is the backspace, or ":" in the old format, and the
// other one is not accepted in its place. An empty user is taken; a value without the separator is
// refused.
TEST(CredentialsTest, TheCredParameterByTheClientsSeparator) {
    struct Case {
        std::string cred;  // before Base64; "!" marks a value that is no Base64
        bool oldFormat;
        bool taken;
        const char* user;
        const char* password;
    } const cases[] = {
        {"Clerk\bcl3rk", false, true, "Clerk", "cl3rk"},
        {"Clerk:cl3rk", true, true, "Clerk", "cl3rk"},
        {"Clerk:cl3rk", false, false, "", ""},
        {"Clerk\bcl3rk", true, false, "", ""},
        {"a\bb\bc", false, true, "a", "b\bc"},
        {"a:b:c", true, true, "a", "b:c"},
        {"\bpw", false, true, "", "pw"},
        {"Клерк\bпароль", false, true, "Клерк", "пароль"},
        {"", false, false, "", ""},
        {"!", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cred);
        const WString value = c.cred == "!" ? WString(u"not*base64") : WString::fromUtf8(core::encode_base64(c.cred));
        // The outputs start with a marker rather than empty, so that a refused value that cleared
        // them would be noticed.
        WString user = u"untouched", password = u"untouched";
        EXPECT_EQ(parseCredParameter(value, c.oldFormat, user, password), c.taken);
        EXPECT_EQ(user.toUtf8(), c.taken ? c.user : "untouched");
        EXPECT_EQ(password.toUtf8(), c.taken ? c.password : "untouched");
    }
}

class CredentialsOnARoad : public RoadFixture {};

TEST_F(CredentialsOnARoad, TheFirstNonEmptyCredMemberOfTheBody) {
    // A body at the bound is read; one over it is not (its cred counts for nothing).
    const std::string padded = R"({"cred": "edge", "pad": ")";
    // The 2 leaves room for the closing quote and brace, which makes this body exactly
    // kCredBodyLimit bytes long; subtracting 1 below gives one byte more. The cred stands in front
    // of the padding, so reading just the first part of the longer body would wrongly find "edge".
    const std::string atLimit = padded + std::string(kCredBodyLimit - padded.size() - 2, 'x') + "\"}";
    const std::string overLimit = padded + std::string(kCredBodyLimit - padded.size() - 1, 'x') + "\"}";
    // An empty cred is passed over and the search goes on to the next one. The name has to match
    // in case and has to be a member's name, not a value, and a body that breaks off inside the
    // string gives nothing.
    struct Case {
        const char* body;  // null: a request without body
        const char* cred;
    } const cases[] = {
        {atLimit.c_str(), "edge"},
        {overLimit.c_str(), ""},
        {nullptr, ""},
        {R"({"cred": "step"})", "step"},
        {R"({"cred": "", "cred": "second"})", "second"},
        {R"({"user": "x", "cred": "after"})", "after"},
        {R"({"other": "cred"})", ""},
        {R"({"Cred": "case"})", ""},
        {R"({"cred": "unterminated)", ""},
        {"not json", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The bodies at the bound are long, so the trace shows only their start.
        SCOPED_TRACE(c.body ? std::string(c.body).substr(0, 40) : "(no body)");
        host::RequestData data{"POST", "/qorib/login", {{"Content-Type", "application/json"}}, nullptr, "127.0.0.1"};
        // A null body leaves the request without a stream, while "" gives it a stream with nothing
        // in it; both have to read as no cred.
        if (c.body) {
            data.body = core::create_memory_stream();
            core::write_all(data.body.get(), c.body);
            // Writing moves the stream's position, so it is set back for the body to be read from
            // its first byte.
            data.body->seek(0);
        }
        auto request = host::createHttpRequest(std::move(data));
        EXPECT_EQ(readCredFromBody(request.get()).toUtf8(), c.cred);
    }
}

}  // namespace
