// The commands of the files resource on the request road: values in and out
// of the temporary storage, addresses of infobase files, uploads whole or in
// parts and archives, against doubles of the temporary storage and the
// binary-data service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileServersFixture.h"
#include "servers/files/PontrelInfoBaseFilesServer.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;
using ::testing::Return;

namespace {

// The leading space is part of the text, because the helpers below append it straight after an
// element name such as "<Value". Both prefixes have to be bound: xsi for the type attribute and xs
// for the type named inside its value.
constexpr const char* kNamespaces =
    R"( xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")";

// The text goes in unescaped, so callers must pass content without markup characters. For
// "xs:decimal" and "12" the result is a Value element that carries both namespace declarations,
// xsi:type="xs:decimal" and the content 12.
std::string valueDocument(const std::string& type, const std::string& text) {
    return std::string("<Value") + kNamespaces + " xsi:type=\"" + type + "\">" + text + "</Value>";
}

// Only the key varies. The value "owner" and the text "kind" stay fixed so that the storage
// expectations can check that each one arrives in its own argument.
std::string fileUrlDocument(const std::string& keyType, const std::string& key) {
    return std::string("<GetInfoBaseFileURLParams") + kNamespaces +
           R"(><value xsi:type="xs:string">owner</value><text>kind</text><key xsi:type=")" + keyType + "\">" + key +
           "</key></GetInfoBaseFileURLParams>";
}

class FilesResourceCommandsTest : public FileServersFixture {
protected:
    void SetUp() override {
        FileServersFixture::SetUp();
        bindServer<PontrelInfoBaseFilesServer>(u"/qorib/files");
    }
    // The path is put between the resource and the query as it stands, so an empty path addresses
    // the resource itself and any other path has to bring its own leading slash. Leaving out the
    // body sends a request with no body, which several commands answer with 400.
    Answer command(const std::string& method, const std::string& path, const std::string& name,
                   const std::optional<std::string>& body = std::nullopt,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        return call(method, "/qorib/files" + path + "?cmd=" + name, std::move(headers), body);
    }
    // A nullopt file posts the fields alone, as the clearing step and the refusal of a missing
    // file need.
    Answer saveFile(const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::optional<std::string>& file) {
        return postForm("/qorib/files?cmd=SaveFileEx", formBody(fields, file));
    }};

TEST_F(FilesResourceCommandsTest, EachCommandTakesItsOwnMethod) {
    // Each pair joins a command to a method it does not take. SaveFilesToArchive is listed twice
    // because it goes by PUT, so neither POST nor GET may reach it.
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "GetInfoBaseFileURL"},      {"GET", "PutToTempStorage"},  {"POST", "GetFromTempStorage"},
        {"POST", "RemoveFromTempStorage"},  {"DELETE", "GetFileEx"},      {"GET", "SaveFileEx"},
        {"POST", "SaveFilesToArchive"},     {"GET", "SaveFilesToArchive"},
    };
    // Together with the 405 these show that the method is checked before the storage is touched.
    // The path "/x" is not empty, so a 404 for a missing item cannot hide the result.
    EXPECT_CALL(storage, putValue).Times(0);
    EXPECT_CALL(storage, removeValue).Times(0);
    for (const auto& [method, name] : cases)
        EXPECT_EQ(command(method, "/x", name).status, 405u) << method << " " << name;
}

TEST_F(FilesResourceCommandsTest, PutToTempStorageStoresTheValueUnderTheOwner) {
    takeValues();
    const std::string owned = std::string("/") + kOwner;
    // The address is the storage prefix plus the last path segment, and the owner is the uuid
    // before it. The expectation has no action of its own, so the call falls through to the mock's
    // default action, which is how "abc" still lands in stored.
    EXPECT_CALL(storage, putValue(_, ::testing::Eq(WString(u"qorib/tempstorage/id")), owner, _, WString()));
    Answer a = command("POST", owned + "/id", "PutToTempStorage", valueDocument("xs:string", "abc"));
    EXPECT_EQ(a.status, 200u);
    EXPECT_NE(a.body.find(">qorib/tempstorage/id<"), std::string::npos) << a.body;
    ::testing::Mock::VerifyAndClearExpectations(&storage);

    // Without an id in the path the answer carries an address that the request never named. The
    // earlier expectation had to be cleared first, since gmock reports a call that matches none of
    // the active expectations; clearing expectations leaves the ON_CALL defaults working.
    a = command("POST", owned, "PutToTempStorage", valueDocument("xs:decimal", "12"));
    EXPECT_EQ(a.status, 200u);
    EXPECT_NE(a.body.find(">qorib/tempstorage/chosen<"), std::string::npos) << a.body;
    EXPECT_EQ(stored, (std::vector<std::string>{"abc", "12"}));
}

TEST_F(FilesResourceCommandsTest, PutToTempStorageRefusals) {
    // The rows go from the least complete request to the most: no owner at all is 404, an owner
    // that is no uuid is 400, and a good owner with no value to store is 400 as well.
    const struct {
        std::string path;
        std::optional<std::string> body;
        std::uint32_t status;
    } cases[] = {
        {"", valueDocument("xs:string", "abc"), 404},
        {"/not-a-uuid/id", valueDocument("xs:string", "abc"), 400},
        {std::string("/") + kOwner + "/id", std::nullopt, 400},
    };
    EXPECT_CALL(storage, putValue).Times(0);
    for (const auto& c : cases) EXPECT_EQ(command("POST", c.path, "PutToTempStorage", c.body).status, c.status) << c.path;
}

TEST_F(FilesResourceCommandsTest, PutToTempStorageRefusedByTheStorageIs400WithItsMessage) {
    // The generic lambda accepts whatever arguments putValue has. The exception's own text must
    // reach the client, so the body is searched for it as well as the status being checked.
    ON_CALL(storage, putValue).WillByDefault([](auto&&...) { throw host::TempStorageException(u"storage is full"); });
    const Answer a =
        command("POST", std::string("/") + kOwner + "/id", "PutToTempStorage", valueDocument("xs:string", "abc"));
    EXPECT_EQ(a.status, 400u);
    EXPECT_NE(a.body.find("storage is full"), std::string::npos) << a.body;
}

TEST_F(FilesResourceCommandsTest, GetFromTempStorageAnswersTheValueAsPlainText) {
    // The map is keyed by full address while the requests give only the last segment, so "/t" is
    // expected to find "qorib/tempstorage/t".
    values[u"qorib/tempstorage/t"] = textValue(u"caf\u00E9");
    values[u"qorib/tempstorage/b"] = binaryValue("bin");
    // U+00E9 becomes the two UTF-8 bytes C3 A9. Binary content is answered as base64 text: "bin"
    // is 62 69 6E, which splits into the six-bit values 24, 38, 37 and 46, giving "Ymlu".
    const struct {
        const char* path;
        const char* content;
        bool binary;
    } cases[] = {
        {"/t", ">caf\xC3\xA9<", false},
        {"/b", ">Ymlu<", true},
    };
    for (const auto& c : cases) {
        const Answer a = command("GET", c.path, "GetFromTempStorage", std::nullopt,
                                 {{"Accept-Encoding", "gzip"}, {"User-Agent", "Mozilla/5.0"}});
        EXPECT_EQ(a.status, 200u) << c.path;
        EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8") << c.path;
        EXPECT_NE(a.header("Cache-Control").find("no-store"), std::string::npos) << c.path;
        // Every request offers gzip, but only the binary answer is held to having no encoding;
        // what happens to the text answer is left open here.
        if (c.binary) {
            EXPECT_EQ(a.contentEncoding, host::kEncodingNone) << "never compressed";
        }
        EXPECT_NE(a.body.find(c.content), std::string::npos) << a.body;
    }
}

TEST_F(FilesResourceCommandsTest, GetFromTempStorageOfNothingIs404) {
    // An expectation without a count means exactly one call. Two requests follow, so only "/none"
    // may reach the storage, and the empty path must be answered 404 without a lookup.
    EXPECT_CALL(storage, getValue(_, WString(u"qorib/tempstorage/none"), _, nullptr));
    for (const char* path : {"", "/none"}) EXPECT_EQ(command("GET", path, "GetFromTempStorage").status, 404u) << path;
}

TEST_F(FilesResourceCommandsTest, RemoveFromTempStorageAnswersWhetherItRemoved) {
    EXPECT_CALL(storage, removeValue(_, WString(u"qorib/tempstorage/kept"))).WillOnce(Return(true));
    EXPECT_CALL(storage, removeValue(_, WString(u"qorib/tempstorage/other"))).WillOnce(Return(false));
    // True from the storage becomes 200 and false becomes 406. The empty path has no matching
    // expectation, so it must end in 404 before removeValue is called.
    const std::pair<const char*, std::uint32_t> cases[] = {{"/kept", 200}, {"/other", 406}, {"", 404}};
    for (const auto& [path, status] : cases) {
        const Answer a = command("DELETE", path, "RemoveFromTempStorage");
        EXPECT_EQ(a.status, status) << path;
        if (status != 404) {
            EXPECT_EQ(a.body, "") << path;
        }
    }
}

TEST_F(FilesResourceCommandsTest, GetInfoBaseFileUrlTakesTheNumberFormForANumberKey) {
    // A decimal key goes to the overload that takes a number, here 3.
    EXPECT_CALL(storage, getInfoBaseFileUrlByNumber(_, WString(u"kind"), core::Numeric(3), _))
        .WillOnce([](core::IUnknown* value, const WString&, const core::Numeric&, WString& address) {
            EXPECT_EQ(core::query<core::IValue>(value)->getTextValue(), u"owner");
            address = u"qorib/files/by-number";
            return true;
        });
    // A string key goes to the general overload even when its characters are digits. The two
    // actions are used up in order, so the row with key "3" must come before the row with key
    // "none", which gets false and therefore 406.
    EXPECT_CALL(storage, getInfoBaseFileUrl(_, WString(u"kind"), _, _))
        .WillOnce([](core::IUnknown*, const WString&, core::IUnknown* key, WString& address) {
            EXPECT_EQ(core::query<core::IValue>(key)->getTextValue(), u"3");
            address = u"qorib/files/by-name";
            return true;
        })
        .WillOnce(Return(false));
    const struct {
        std::string body;
        std::uint32_t status;
        const char* answer;
    } cases[] = {
        {fileUrlDocument("xs:decimal", "3"), 200, ">qorib/files/by-number<"},
        {fileUrlDocument("xs:string", "3"), 200, ">qorib/files/by-name<"},
        {fileUrlDocument("xs:string", "none"), 406, ""},
    };
    for (const auto& c : cases) {
        const Answer a = command("POST", "", "GetInfoBaseFileURL", c.body);
        EXPECT_EQ(a.status, c.status) << c.body;
        // An empty expected answer stands for a body that must be empty, not for one left
        // unchecked.
        if (*c.answer) {
            EXPECT_NE(a.body.find(c.answer), std::string::npos) << a.body;
        } else {
            EXPECT_EQ(a.body, "");
        }
    }
    // Both expectations are used up by now, so a request without a body that still reached the
    // storage would fail the test.
    EXPECT_EQ(command("POST", "", "GetInfoBaseFileURL").status, 400u) << "no body";
}

TEST_F(FilesResourceCommandsTest, SaveFileExStoresAWholeFileAndEchoesTheAddressEscaped) {
    takeValues();
    // The url field is percent-decoded before use and escaped for HTML in the answer: "%3Cb%3E%26"
    // becomes <b>& and is echoed as "&lt;b&gt;&amp;". With base64 exactly "true", "007?" is stored
    // as the bytes 00 7F, which are the low halves of 30 30 and 37 3F paired up; "True" leaves the
    // content alone. The explicit length 2 keeps the leading zero byte from ending the expected
    // string.
    const struct {
        std::vector<std::pair<std::string, std::string>> fields;
        std::string stored;
        const char* body;
        bool owned;
    } cases[] = {
        {{{"url", "qorib%2Ftempstorage%2Fdoc"}, {"storageId", kOwner}}, "007?", "qorib/tempstorage/doc", true},
        {{{"url", "doc"}, {"base64", "true"}}, std::string("\x00\x7F", 2), "doc", false},
        {{{"url", "doc"}, {"base64", "True"}}, "007?", "doc", false},
        {{{"url", "%3Cb%3E%26"}}, "007?", "&lt;b&gt;&amp;", false},
        {{}, "007?", "qorib/tempstorage/chosen", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        stored.clear();
        owners.clear();
        const Answer a = saveFile(c.fields, "007?");
        EXPECT_EQ(a.status, 200u);
        EXPECT_EQ(stored, std::vector<std::string>{c.stored});
        // Without a storageId field the file is stored under the null uuid.
        EXPECT_EQ(owners, std::vector<Guid>{c.owned ? owner : core::kNullGuid});
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
    }
}

TEST_F(FilesResourceCommandsTest, SaveFileExInParts) {
    takeValues();
    const std::pair<std::string, std::string> url{"url", "qorib/tempstorage/doc"};
    // The steps build on each other and cannot be reordered. Part 1 may come before part 0, and
    // the star marks the last part: "2*" is refused while part 0 is missing, then joins A, B and C
    // once it is there. Finishing or clearing drops the parts, so each following "1*" is refused.
    // The stored column is the total since the start of the test, and a nullptr body is not
    // compared.
    const struct {
        std::vector<std::pair<std::string, std::string>> fields;
        std::optional<std::string> file;
        std::uint32_t status;
        const char* body;
        std::vector<std::string> stored;
    } steps[] = {
        {{url, {"multiple", "1"}}, "B", 200, "", {}},
        {{url, {"multiple", "2*"}}, "C", 400, nullptr, {}},
        {{url, {"multiple", "0"}}, "A", 200, "", {}},
        {{url, {"multiple", "2*"}}, "C", 200, "qorib/tempstorage/doc", {"ABC"}},
        {{url, {"multiple", "1*"}}, "B", 400, nullptr, {"ABC"}},
        {{url, {"multiple", "0"}}, "A", 200, "", {"ABC"}},
        {{url, {"multiple", "0"}, {"clear", ""}}, std::nullopt, 200, "qorib/tempstorage/doc", {"ABC"}},
        {{url, {"multiple", "1*"}}, "B", 400, nullptr, {"ABC"}},
        {{url, {"multiple", "-1"}}, "X", 400, nullptr, {"ABC"}},
        {{url, {"multiple", ""}}, "X", 400, nullptr, {"ABC"}},
        {{url, {"multiple", "0"}, {"seanceParamPrefix", ""}}, "X", 400, nullptr, {"ABC"}},
        {{url}, std::nullopt, 400, nullptr, {"ABC"}},
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        const Answer a = saveFile(s.fields, s.file);
        EXPECT_EQ(a.status, s.status);
        if (s.body) {
            EXPECT_EQ(a.body, s.body);
        }
        EXPECT_EQ(stored, s.stored);
    }
    EXPECT_EQ(call("POST", "/qorib/files?cmd=SaveFileEx").status, 400u) << "no body";
}

TEST_F(FilesResourceCommandsTest, SaveFilesToArchiveAnswersTheArchivesAddress) {
    values[u"qorib/tempstorage/a"] = textValue(u"a");
    const std::string document = std::string("<SaveFilesToArchiveParams><storageId>") + kOwner +
                                 "</storageId><file><name>a.txt</name><location>qorib/tempstorage/a</location>"
                                 "</file></SaveFilesToArchiveParams>";
    // The first call fills the address and succeeds, giving 200; the second returns false, giving
    // 409 for the very same document. The third request has no body and must stop before store,
    // whose two actions are spent.
    EXPECT_CALL(binaryData, store(_, _, owner, _))
        .WillOnce([](host::IInfoBaseContext*, WString& address, auto&&...) {
            address = u"qorib/tempstorage/zip";
            return true;
        })
        .WillOnce(Return(false));
    Answer a = command("PUT", "", "SaveFilesToArchive", document);
    EXPECT_EQ(a.status, 200u);
    EXPECT_NE(a.body.find(">qorib/tempstorage/zip<"), std::string::npos) << a.body;
    EXPECT_EQ(command("PUT", "", "SaveFilesToArchive", document).status, 409u);
    EXPECT_EQ(command("PUT", "", "SaveFilesToArchive").status, 400u) << "no body";
}

}  // namespace
