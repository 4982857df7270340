// The admission of the client application after authentication, the same
// rule for the form login ("start") and the login command: a user without
// the application's right and a configuration of compatibility 1 or less
// are refused with 412 and their texts; the seance opened for the request is
// closed again; the login reports its refusal, the form login leaves that
// to the road.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "RoadFixture.h"
#include "SqliteDatabase.h"
#include "core/Base64.h"
#include "host/Services.h"
#include "module/ZorvModule.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::HasSubstr;

namespace {

class AdmissionRefusalsTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
    }
    // A new infobase of the compatibility; Clerk holds the web client's
    // right, Robot only the thin client's.
    void openWithCompatibility(int compatibility) {
        std::ostringstream description;
        description << R"({"name": "Admission", "versionCode": 217, "compatibility": )" << compatibility
                    << R"(, "users": [
                 {"name": "Clerk", "password": )" << passwordHash("cl3rk") << R"(, "rights": ["WebClient"]},
                 {"name": "Robot", "password": )" << passwordHash("r0b0t") << R"(, "rights": ["OvraQelC"]}]})";
        reopenWithConfiguration(description.str());
    }
    Answer post(const std::string& target, const std::string& body) {
        return send("POST", target, core::kNullGuid, {}, body);
    }
    Answer formLogin(const std::string& user, const std::string& password) {
        return post("/qorib/start", "usr=" + user + "&pwd=" + password);
    }
    Answer login(const std::string& user, const std::string& password) {
        const std::string cred =
            core::url_encode(WString::fromUtf8(core::encode_base64(user + '\b' + password))).toUtf8();
        return post("/qorib/login?version=8.3.19.1229&clnId=5b0cb8a9-3f0e-4d8b-9d7a-1c2e3f405162&cred=" + cred, "");
    }
    int openSeances() {
        backend::SqliteDatabase db((directory / backend::FileInfoBase::kDatabaseFileName).string());
        auto select = db.prepare("SELECT count(*) FROM seances WHERE closed = 0");
        return select.step() ? std::stoi(select.columnText(0)) : -1;
    }
    // Outlives the host process, which holds it as a service.
    RecordingProcessContext reports;
};

}  // namespace

TEST_F(AdmissionRefusalsTest, BothCommandsRefuseByTheSameRule) {
    processObject->registerService(host::IProcessContextService::iid, &reports);
    struct Case {
        bool form;  // the form login, else the login command
        int compatibility;
        const char* user;
        const char* password;
        std::uint32_t status;
        const char* refusal;  // the key of the refusal's text
    } const cases[] = {
        {true, 3, "Clerk", "cl3rk", 301, nullptr},
        {true, 2, "Clerk", "cl3rk", 301, nullptr},
        {true, 3, "Robot", "r0b0t", 412, "IDS_PROHIBITED_APPID"},
        {true, 1, "Clerk", "cl3rk", 412, "IDS_PROHIBITED_COMP81"},
        {true, 0, "Clerk", "cl3rk", 412, "IDS_PROHIBITED_COMP81"},
        {false, 3, "Clerk", "cl3rk", 200, nullptr},
        {false, 2, "Clerk", "cl3rk", 200, nullptr},
        {false, 3, "Robot", "r0b0t", 412, "IDS_PROHIBITED_APPID"},
        {false, 1, "Clerk", "cl3rk", 412, "IDS_PROHIBITED_COMP81"},
        {false, 0, "Clerk", "cl3rk", 412, "IDS_PROHIBITED_COMP81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form ? "start " : "login ") + c.user + " compatibility " +
                     std::to_string(c.compatibility));
        openWithCompatibility(c.compatibility);
        reports.descriptions.clear();
        reports.files.clear();
        const int before = openSeances();
        const Answer a = c.form ? formLogin(c.user, c.password) : login(c.user, c.password);
        EXPECT_EQ(a.status, c.status) << a.body;
        if (!c.refusal) {
            EXPECT_EQ(openSeances(), before + 1);
            continue;
        }
        const std::string text = loadModuleString(c.refusal).toUtf8();
        ASSERT_FALSE(text.empty());
        EXPECT_THAT(a.body, HasSubstr(text));
        EXPECT_EQ(openSeances(), before) << "the refused client's seance is closed";
        std::set<std::string> reporters;  // the units that reported the refusal
        for (std::size_t i = 0; i < reports.files.size(); ++i)
            if (reports.descriptions[i].toUtf8().find(text) != std::string::npos) reporters.insert(reports.files[i]);
        if (c.form) {
            EXPECT_FALSE(reporters.count("FormLoginCommand") || reporters.count("ClientAdmission"));
        } else {
            EXPECT_TRUE(reporters.count("LoginCommand")) << "the login reports its refusal";
        }
    }
}
