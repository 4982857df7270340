// The root commands desktop, messages, refresh and sdc against the stand-in
// platform: a file infobase with two users whose seances are opened and
// authenticated directly, the runtime's serializers and the desktop services.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileInfoBaseUsers.h"
#include "RoadFixture.h"
#include "host/ApplicationInfo.h"
#include "host/Desktop.h"
#include "host/RequestServices.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// The settings storage is asked with the binary form of this identifier, not with its text;
// storedMessages does the conversion.
constexpr const char* kUserMessagesKey = "9860F361-4060-4B54-89F4-905F4A9DB8C0";

// Configuration properties of the test's choosing, in place of the platform's.
class FixedConfigurationProperties : public CountedObject<host::IConfigurationProperties> {
public:
    // Both values are fixed for the life of the object. A test that needs others registers a new
    // object through useConfiguration.
    FixedConfigurationProperties(std::int32_t variant, std::int32_t compatibility)
        : variant_(variant), compatibility_(compatibility) {}
    // The same number as versionCode in the description that SetUp writes.
    std::int32_t getVersionCode() override { return 217; }
    std::int32_t getCompatibilityVersion() override { return compatibility_; }
    std::int32_t getInterfaceVariant() override { return variant_; }

private:
    std::int32_t variant_, compatibility_;
};

// The search resumes one character after the last hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The part must not be empty, or each position would count as a hit.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class DesktopCommandsTest : public RoadFixture {
protected:
    // The order matters: the base fixture comes first, then the infobase is reopened with a
    // description that holds the users, and Alice signs in last, because her seance needs both her
    // account and the configuration service registered just before.
    void SetUp() override {
        RoadFixture::SetUp();
        std::ostringstream description;
        description << R"({"name": "Desk", "versionCode": 217, "users": [
                 {"name": "Alice", "password": )" << passwordHash("alice-pw") << R"(, "rights": ["WebClient"]},
                 {"name": "Bob", "password": )" << passwordHash("bob-pw") << R"(, "rights": ["WebClient"]}],
               "types": [
                 {"id": "3696282a-d902-4de7-8e79-522f4840e0af", "kind": "catalog", "name": "Products",
                  "presentation": {"en": "Products", "ru": "Товары"}, "attributes": ["Code"], "view": "CatalogRef.Products"},
                 {"id": "3e634b0f-0ea0-4229-9754-6db400f3fc7c", "kind": "catalog", "name": "PriceLists",
                  "presentation": {"en": "Price-lists", "ru": "Прайс-листы"}, "attributes": ["Code"], "view": "CatalogRef.PriceLists"},
                 {"id": "080ced1e-667a-4409-be14-b28663df063b", "kind": "document", "name": "SalesOrder",
                  "presentation": {"en": "Sales order", "ru": "Заказ"}, "attributes": ["Number"], "view": "DocumentRef.SalesOrder"}]})";
        reopenWithConfiguration(description.str());
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
        useConfiguration(0, 80317);
        alice = openSeance(u"Alice", u"alice-pw");
    }

    // A seance of a web client signed in as the user, not attached afterwards.
    core::Guid openSeance(const WString& user, const WString& password) {
        // Opens the seance, authenticates the user inside it, notes the id and then detaches, so
        // the connection is free for the requests that a test sends with that id. The outcome of
        // the sign-in is not checked here; a failed one shows up later as an unexpected status.
        ComPtr<core::IUnknown> result;
        connection->openSeance(result, {0, u"WebClient", u"127.0.0.1", 1, 0}, {u"en", u"en_US"}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        WString message;
        connection->authenticateUser(user, password, message, false);
        // The id has to be read before the next line, which moves the connection to the null
        // seance.
        const core::Guid id = connection->currentSeanceId();
        connection->attachSeance(core::kNullGuid, true, 0);
        return id;
    }
    // The process holds the new service; the one it replaces goes.
    void useConfiguration(std::int32_t variant, std::int32_t compatibility) {
        processObject->registerService(host::IConfigurationProperties::iid,
                                       new FixedConfigurationProperties(variant, compatibility));
    }
    // Runs `work` with the connection attached to the seance.
    template <class Work>
    void attached(const core::Guid& seanceId, Work&& work) {
        // Calls must not be nested, because the end detaches to the null seance and does not
        // return to an earlier one. A fatal gtest assertion inside `work` leaves just that
        // callable, so the detaching still runs; an exception would skip it.
        connection->attachSeance(seanceId, true, 0);
        work();
        connection->attachSeance(core::kNullGuid, true, 0);
    }
    void storeWindowSetting(const core::Guid& seanceId, const WString& objectKey, const WString& text) {
        // The settings service is fetched for this connection while the seance is attached, which
        // ties the stored value to that seance's user.
        attached(seanceId, [&] {
            processObject->queryService<host::IDesktopService>()
                ->getUserSettingsValueService(connection.get())
                ->saveSettingValue(objectKey, host::Value(core::create_text_value(text)));
        });
    }
    // Sends a request with a body straight to the infobase service, using the fixture's handler
    // and factory, and returns the answer in the form the tests read. Each call takes a new call
    // number.
    Answer sendBody(const std::string& method, const std::string& target, const core::Guid& session,
                    const std::string& body) {
        auto stream = core::create_memory_stream();
        core::write_all(stream.get(), body);
        // Writing leaves the position at the end; without going back to the start, the server
        // would read an empty body.
        stream->seek(0);
        host::RequestData data{method, target, {{"Content-Type", "text/xml"}}, stream, "127.0.0.1"};
        auto request = host::createHttpRequest(std::move(data));
        ComPtr<core::IUnknown> result;
        infoBaseService().acceptRequest(result, &handler, request.get(), factory.get(), session, ++callNumber);
        return viewOf(result.get());
    }
    void reopenInfoBase() {
        // The handler and the provider hold the connection as well, so their references are
        // dropped before the fixture's own, and the infobase goes after the connection. Otherwise
        // the old connection would live on beside the reopened infobase. Seance ids are plain
        // values and are used again afterwards.
        handler.connection = provider.connection = nullptr;
        connection.reset();
        infoBase.reset();
        openInfoBase();
    }
    // Looks into the seance's storage without fetching the messages through the server, which
    // would remove them. The count stays 0 when what is stored does not answer as a message list.
    std::uint32_t storedMessages(const core::Guid& seanceId) {
        std::uint32_t count = 0;
        attached(seanceId, [&] {
            auto stored = connection->getSettingsStorage()->get(core::to_binary(core::guid(kUserMessagesKey)));
            if (auto list = core::query<host::IMessageList>(stored.get())) count = list->count();
        });
        return count;
    }

    // Id of the seance opened at the end of SetUp, under variant 0 and compatibility 80317.
    core::Guid alice;
};

// A desktop document with Products hidden and the second value changed.
constexpr const char* kEditedDesktop = R"(<?xml version="1.0"?>
<DesktopInfo xmlns="http://zorv.local/8.2/managed-application/core">
  <desktopValue1>2</desktopValue1><desktopValue2>7</desktopValue2>
  <entries1>
    <entry value="0" hasWindowSettings="true" trailingValue="0"><name lang="en">Products</name></entry>
    <entry value="1" hasWindowSettings="true" trailingValue="1"><name lang="en">Price-lists</name></entry>
  </entries1>
  <entries2/>
</DesktopInfo>)";

}  // namespace

// The rows also fix the order of the checks. A wrong path gives 404 and a wrong method 405 even
// without a session, so both come before the 403 for a missing session, and an unknown command is
// answered with 501 once a session is there. Unlike the other commands, sdc accepts further path
// segments.
TEST_F(DesktopCommandsTest, PathMethodAndSessionChecks) {
    struct Case {
        const char* method;
        const char* target;
        bool session;
        std::uint32_t status;
    } cases[] = {
        {"GET", "/qorib/desktop/x", true, 404},     {"PUT", "/qorib/desktop", false, 405},
        {"GET", "/qorib/desktop", false, 403},      {"POST", "/qorib/desktop?cmd=x", false, 403},
        {"GET", "/qorib/desktop?cmd=other", true, 501},
        {"GET", "/qorib/messages", false, 405},     {"GET", "/qorib/messages/x", true, 404},
        {"POST", "/qorib/messages/x", false, 404},  {"POST", "/qorib/messages", false, 403},
        {"GET", "/qorib/refresh", false, 405},      {"POST", "/qorib/refresh/x", true, 404},
        {"POST", "/qorib/refresh", false, 403},     {"POST", "/qorib/refreshCode/x", true, 404},
        {"POST", "/qorib/sdc", true, 405},          {"GET", "/qorib/sdc", false, 403},
        {"GET", "/qorib/sdc/any/thing", true, 200},
    };
    for (const auto& c : cases) {
        // The null id stands for a request without a session.
        const Answer a = send(c.method, c.target, c.session ? alice : core::kNullGuid);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " session " << c.session << "\n" << a.body;
    }
}

TEST_F(DesktopCommandsTest, DesktopOfTheConfigurationWithTitlesOnRequest) {
    const Answer plain = send("GET", "/qorib/desktop", alice);
    ASSERT_EQ(plain.status, 200u) << plain.body;
    EXPECT_EQ(plain.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(plain.header("Cache-Control"), "private, no-store");
    EXPECT_NE(plain.body.find("<DesktopInfo xmlns=\"http://zorv.local/8.2/managed-application/core\">"),
              std::string::npos)
        << plain.body;
    // The seance was opened with English, yet the Russian name must be there too: names are
    // written with their language, not picked by the seance's.
    EXPECT_NE(plain.body.find("<name lang=\"ru\">Прайс-листы</name>"), std::string::npos) << plain.body;
    EXPECT_EQ(occurrences(plain.body, "<entry "), 3u) << "two catalogs and a document";
    EXPECT_EQ(plain.body.find("<title>"), std::string::npos) << "titles only with fullInfo";

    const Answer full = send("GET", "/qorib/desktop?fullInfo=0", alice);
    ASSERT_EQ(full.status, 200u);
    // Titles, unlike names, are expected in the seance's language, hence the English text.
    EXPECT_NE(full.body.find("<title>Price-lists</title>"), std::string::npos) << "presence counts, not the value";
    EXPECT_NE(full.body.find("<title>Sales order</title>"), std::string::npos) << "titles of both sections";
}

TEST_F(DesktopCommandsTest, SavedDesktopIsTheUsersAcrossAReopenedInfobase) {
    // Bob has a seance in the same infobase but saves nothing, so his answer below tells a desktop
    // kept per user from one kept for the whole infobase.
    const core::Guid bob = openSeance(u"Bob", u"bob-pw");
    const Answer saved = sendBody("POST", "/qorib/desktop", alice, kEditedDesktop);
    EXPECT_EQ(saved.status, 200u) << saved.body;
    EXPECT_TRUE(saved.body.empty());
    EXPECT_EQ(saved.header("Cache-Control"), "private, no-store");
    // The text could not be read as a desktop, so the 200 shows that it was not parsed. The value
    // 7 found after the reopening shows that it did not replace the saved desktop either.
    EXPECT_EQ(sendBody("POST", "/qorib/desktop?cmd=anything", alice, "not a desktop").status, 200u)
        << "a command skips the body";

    reopenInfoBase();
    // The saved document has the value 7 and two entries, of which Products has value 0 and drops
    // out with onlyVisible, leaving one. Without applyUserSettings Alice gets the configuration's
    // desktop, with value 2 and three entries, and so does Bob even with it.
    struct Case {
        const char* target;
        const core::Guid* seance;
        const char* value2;
        std::size_t entries;
    } cases[] = {
        {"/qorib/desktop?applyUserSettings", &alice, "7", 2},
        {"/qorib/desktop?applyUserSettings&onlyVisible", &alice, "7", 1},
        {"/qorib/desktop", &alice, "2", 3},
        {"/qorib/desktop?applyUserSettings", &bob, "2", 3},
    };
    for (const auto& c : cases) {
        const Answer a = send("GET", c.target, *c.seance);
        ASSERT_EQ(a.status, 200u) << c.target;
        EXPECT_NE(a.body.find(std::string("<desktopValue2>") + c.value2 + "</desktopValue2>"), std::string::npos)
            << c.target << "\n" << a.body;
        EXPECT_EQ(occurrences(a.body, "<entry "), c.entries) << c.target;
    }
}

TEST_F(DesktopCommandsTest, DesktopThatCannotBeReadIsRefusedAndNothingSaved) {
    struct Case {
        const char* body;
        std::uint32_t status;
        bool withReason;
    } cases[] = {
        {"", 400, false},
        {"<Other/>", 400, false},
        // A document that its reader refuses is the client's fault, answered with the reason.
        {"<DesktopInfo><desktopValue2>seven</desktopValue2></DesktopInfo>", 400, true},
        {"<DesktopInfo><unknown/></DesktopInfo>", 400, true},
        {"<DesktopInfo><desktopValue2>7</desktopValue2>", 400, true},
    };
    for (const auto& c : cases) {
        const Answer a = sendBody("POST", "/qorib/desktop", alice, c.body);
        EXPECT_EQ(a.status, c.status) << c.body << "\n" << a.body;
        // A refused document is answered as a plain bad request, without the server's own error
        // code.
        EXPECT_EQ(a.header("zorv-error-code"), "") << c.body;
        if (c.withReason) {
            // A body longer than the bare status text means that the reader's reason follows it.
            EXPECT_GT(a.body.size(), std::string("400 Bad Request: POST /qorib/desktop").size()) << a.body;
        }
    }
    // The last row carries a readable 7 before it breaks off, so finding the configuration's 2
    // here shows that no part of a refused document was saved.
    EXPECT_NE(send("GET", "/qorib/desktop?applyUserSettings", alice).body.find("<desktopValue2>2</desktopValue2>"),
              std::string::npos);
}

// The object key is built from the entry's English name with the hyphen turned into an underscore,
// then "Lumo/" for variants 8 and 32 but not for 0 and 4, then the kind of window settings. At
// 80318 that is the thin client's kind, or the web client's when forWebClient is present, even as
// "=0"; the rows at 80317 without it use the plain kind.
TEST_F(DesktopCommandsTest, SettingsListKeysFollowTheClientAndTheConfiguration) {
    struct Case {
        std::int32_t variant, compatibility;
        const char* query;
        const char16_t* objectKey;
    } cases[] = {
        {0, 80317, "", u"Price_lists/WindowSettings"},
        {0, 80318, "", u"Price_lists/ThinClientWindowSettings"},
        {0, 80318, "&forWebClient=0", u"Price_lists/WebClientWindowSettings"},
        {8, 80317, "", u"Price_lists/Lumo/WindowSettings"},
        {32, 80318, "&forWebClient", u"Price_lists/Lumo/WebClientWindowSettings"},
        {4, 80318, "&forWebClient", u"Price_lists/WebClientWindowSettings"},
    };
    for (const auto& c : cases) {
        useConfiguration(c.variant, c.compatibility);
        // A new seance is opened in each row after the configuration is replaced, since Alice's
        // from SetUp began under the earlier one.
        const core::Guid seance = openSeance(u"Alice", u"alice-pw");
        // The stored text repeats its key, so the answer shows which key the server looked up.
        storeWindowSetting(seance, c.objectKey, WString(c.objectKey) + u" settings");
        // The command is in capitals here and in mixed case in the next test; both must be
        // recognised.
        const Answer a = send("GET", std::string("/qorib/desktop?cmd=LOADDESKTOPFORMSWINDOWSETTINGSARRAY") + c.query,
                              seance);
        const std::string key = WString(c.objectKey).toUtf8();
        ASSERT_EQ(a.status, 200u) << key << "\n" << a.body;
        EXPECT_EQ(occurrences(a.body, "<item "), 1u) << key << ": only entries with stored values\n" << a.body;
        // The client is given the name with its hyphen, while the storage key has the underscore.
        EXPECT_NE(a.body.find(">Price-lists</property>"), std::string::npos) << "the client's own window key\n" << a.body;
        EXPECT_NE(a.body.find(">" + key + " settings</property>"), std::string::npos) << a.body;
        // Overwrites the row's text with an empty one, so that it does not add an item to the next
        // row, which expects exactly one.
        storeWindowSetting(seance, c.objectKey, {});
    }
}

TEST_F(DesktopCommandsTest, SettingsListIsRevalidatedByTheDesktopsTag) {
    const std::string target = "/qorib/desktop?cmd=loadDesktopFormsWindowSettingsArray";
    const Answer none = send("GET", target, alice);
    EXPECT_EQ(none.status, 204u) << "no window settings stored";
    EXPECT_TRUE(none.body.empty());
    // Even the answer without content carries a tag, which lets a client ask again later at little
    // cost.
    const std::string emptyTag = none.header("ETag");
    EXPECT_EQ(emptyTag.size(), 34u) << "32 hexadecimal digits, quoted";

    storeWindowSetting(alice, u"Products/WindowSettings", u"maximized");
    // Sends the tag of the empty list. A 304 here would mean that the tag is not derived from the
    // stored settings and that clients would keep an outdated list.
    const Answer list = send("GET", target, alice, {{"If-None-Match", emptyTag}});
    ASSERT_EQ(list.status, 200u) << "a stored setting changes the tag";
    // The year, 365 * 24 * 3600 = 31536000 seconds, is how long a client may keep the list without
    // asking; the tag serves those that do ask.
    EXPECT_EQ(list.header("Cache-Control"), "private, max-age=31536000");
    EXPECT_NE(list.body.find("<settingsList "), std::string::npos) << list.body;
    EXPECT_NE(list.body.find("xmlns=\"http://zorv.local/8.2/managed-application/user-settings\""), std::string::npos);
    EXPECT_NE(list.body.find("<property name=\"ObjectKey\" xsi:type=\"xs:string\">Products</property>"),
              std::string::npos);
    EXPECT_NE(list.body.find("<property name=\"settingsStorageKind\" xsi:type=\"xs:decimal\">0</property>"),
              std::string::npos)
        << list.body;
    EXPECT_NE(list.body.find(">maximized</property>"), std::string::npos) << list.body;
    const std::string tag = list.header("ETag");
    EXPECT_NE(tag, emptyTag);

    const Answer unchanged = send("GET", target, alice, {{"If-None-Match", tag}});
    EXPECT_EQ(unchanged.status, 304u);
    EXPECT_EQ(unchanged.header("ETag"), tag);
    EXPECT_TRUE(unchanged.body.empty());
    // The setting was stored under Products/WindowSettings, which the web client's query does not
    // look up. Its list is therefore empty, and the tag of the other list must not turn that into
    // a 304.
    EXPECT_EQ(send("GET", target + "&forWebClient", alice, {{"If-None-Match", tag}}).status, 204u)
        << "another client kind has another tag and keys";
}

TEST_F(DesktopCommandsTest, MessagesAreDeliveredOnce) {
    EXPECT_EQ(send("POST", "/qorib/messages", alice).status, 204u);
    // Runs while the GET below is handled, so the messages are added within Alice's request and
    // are kept for her seance.
    server.behaviour = [&](zorv::IRequestContext* context) {
        auto* messages = processObject->queryService<host::IUserMessageService>();
        messages->addMessage(u"Saved");
        // The angle brackets check that the text is escaped when it is written as XML.
        messages->addMessage(u"Posted <2>");
        context->getResponse()->setStatus(200);
    };
    // An ordinary answer carries just the number of waiting messages; the client then fetches the
    // texts with a POST.
    EXPECT_EQ(send("GET", "/qorib/test/x", alice).header("zorv-messages"), "2");

    const Answer delivered = send("POST", "/qorib/messages", alice);
    ASSERT_EQ(delivered.status, 200u) << delivered.body;
    EXPECT_NE(delivered.body.find("<UserMessages xmlns=\"http://zorv.local/8.1/data/talmir\">"
                                  "<message>Saved</message><message>Posted &lt;2&gt;</message></UserMessages>"),
              std::string::npos)
        << delivered.body;
    EXPECT_EQ(delivered.header("Cache-Control"), "private, no-store");
    EXPECT_TRUE(delivered.header("zorv-messages").empty()) << "nothing left to fetch";
    // The first delivery emptied the list, so the same request now finds nothing.
    EXPECT_EQ(send("POST", "/qorib/messages", alice).status, 204u);
}

TEST_F(DesktopCommandsTest, MessagesStayWhenTheirAnswerFails) {
    server.behaviour = [&](zorv::IRequestContext* context) {
        auto* messages = processObject->queryService<host::IUserMessageService>();
        messages->addMessage(u"Saved");
        // XML 1.0 does not allow the character U+0001, not even escaped. The message before it is
        // valid, so the writer fails after it has already produced output.
        messages->addMessage(u"no XML text \x01");  // the writer refuses it
        context->getResponse()->setStatus(200);
    };
    send("GET", "/qorib/test/x", alice);
    const Answer failed = send("POST", "/qorib/messages", alice);
    EXPECT_EQ(failed.status, 500u) << failed.body;
    EXPECT_EQ(failed.body.find("<message>"), std::string::npos) << "no half-written answer";
    // Both are still there, the valid one included: messages are removed after the answer has been
    // written, not while it is being written.
    EXPECT_EQ(storedMessages(alice), 2u) << "the messages wait for an answer that can be written";
}

TEST_F(DesktopCommandsTest, RefreshAsksTheInfobaseOnce) {
    const Answer a = send("POST", "/qorib/refresh", alice);
    EXPECT_EQ(a.status, 200u);
    EXPECT_TRUE(a.body.empty());
    send("POST", "/qorib/refresh", alice);
    // Two requests must add up to exactly two refreshes; a request that asked twice, or one that
    // was skipped because of the earlier one, would give another number.
    attached(alice, [&] { EXPECT_EQ(connection->reusableValuesRefreshes(), 2u); });
}

TEST_F(DesktopCommandsTest, SdcBlockIsKeptForAYear) {
    const Answer a = send("GET", "/qorib/sdc", alice);
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(a.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(a.header("Cache-Control"), "private, max-age=31536000, immutable");
    auto block = core::create_memory_stream();
    // The expected bytes come from the same service that the command serves, so the comparison
    // does not depend on what the block contains.
    processObject->queryService<host::ISdcDataService>()->getSdcData()->writeTo(block.get());
    block->seek(0);
    EXPECT_EQ(a.body, core::read_all(block.get()));
    // Without this, an empty block would match an empty answer and the comparison above would
    // prove nothing.
    EXPECT_FALSE(a.body.empty());
}
