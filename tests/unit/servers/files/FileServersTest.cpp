// The file resource servers on the request road: their dispatch, the
// addresses and parameters each hands the temporary storage, and the files
// resource's plain GET, POST and GetFileEx.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileServersFixture.h"
#include "core/Value.h"
#include "servers/files/PontrelDataServer.h"
#include "servers/files/PontrelFormPictureServer.h"
#include "servers/files/PontrelHelpServer.h"
#include "servers/files/PontrelInfoBaseFilesServer.h"
#include "servers/files/PontrelTempStorageServer.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;
using ::testing::Return;

namespace {

class FileServersTest : public FileServersFixture {
protected:
    void SetUp() override {
        FileServersFixture::SetUp();
        bindServer<PontrelDataServer>(u"/qorib/data");
        bindServer<PontrelFormPictureServer>(u"/qorib/formpict");
        bindServer<PontrelHelpServer>(u"/qorib/help");
        bindServer<PontrelTempStorageServer>(u"/qorib/tempstorage");
        bindServer<PontrelInfoBaseFilesServer>(u"/qorib/files");
        // The default result is the disposition, "; name=" and the file name, which lets the tests
        // read both inputs from the header. The last two arguments are ignored here, so the locale
        // needs an expectation of its own.
        ON_CALL(utility, composeContentDisposition)
            .WillByDefault([](const core::NString& disposition, const WString& name, const WString&, const WString&) {
                return core::NString(disposition + "; name=" + name.toUtf8());
            });
    }
    // A form upload of "hello" in the part of the name.
    Answer postFile(const std::string& target, const std::string& partName) {
        // The form has the file part and no other fields; the part name varies because the server
        // chooses the file by it.
        return postForm(target, formBody({}, "hello", partName));
    }
    // The address of the one fetch of a GET.
    WString fetchedAddress(const std::string& target) {
        WString address;
        // The storage must be asked exactly once. The expectation is verified and removed before
        // the helper returns, so a caller can use it in a loop without an earlier, used-up
        // expectation catching the next fetch.
        EXPECT_CALL(storage, getFile).WillOnce([&](host::IInfoBaseContext*, const WString& a, auto&&...) {
            address = a;
            return ComPtr<core::IUnknown>(downloadBytes("x").get());
        });
        EXPECT_EQ(get(target).status, 200u) << target;
        ::testing::Mock::VerifyAndClearExpectations(&storage);
        return address;
    }
};

TEST_F(FileServersTest, DispatchAnswersByCommandMethodAndContext) {
    // Needed for the row that gets through to a file, the help server's GET with 200; the others
    // are refused by command or method.
    serveFile("x");
    // An unknown command is 501 and an unsuitable method 405. GetFileEx shows the two apart: the
    // form picture server does not know it and says 501, while the files server knows it and
    // refuses just the POST.
    const struct {
        const char* method;
        const char* target;
        std::uint32_t status;
    } cases[] = {
        {"GET", "/qorib/data?cmd=x", 501},     {"POST", "/qorib/data", 405},
        {"GET", "/qorib/formpict?cmd=GetFileEx", 501}, {"PUT", "/qorib/tempstorage/x", 405},
        {"DELETE", "/qorib/files", 405},       {"GET", "/qorib/files?cmd=Unknown", 501},
        {"POST", "/qorib/files?cmd=GetFileEx", 405}, {"GET", "/qorib/help/x", 200},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.method, c.target).status, c.status) << c.method << " " << c.target;
}

TEST_F(FileServersTest, WithoutInfoBaseContextEveryRequestIs406) {
    handler.connection = nullptr;
    // The refusal has to come before any fetch, not as the result of a failed one.
    EXPECT_CALL(storage, getFile).Times(0);
    for (const char* method : {"GET", "POST"})
        EXPECT_EQ(send(method, "/qorib/data/f", core::kNullGuid).status, 406u) << method;
}

TEST_F(FileServersTest, CommandNamesIgnoreCase) {
    // The address is what follows "/qorib/files", without cmd. The "+" of "a+b" is decoded to a
    // space and written again as "%20", so "/abc?cmd=getfileex&x=a+b" becomes "/abc?x=a%20b".
    EXPECT_CALL(storage, getFiles(_, _, WString(u"/abc?x=a%20b"), 1))
        .WillOnce([](ComPtr<core::IUnknown>& value, auto&&...) {
            // The value goes back through the reference parameter, so the lambda returns nothing.
            value = ComPtr<core::IUnknown>(core::create_binary_data_value("all").get());
        });
    const Answer a = get("/qorib/files/abc?cmd=getfileex&x=a+b");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "all");
    EXPECT_EQ(a.header("Content-Type").find("application/octet-stream"), 0u);
}

TEST_F(FileServersTest, GetFileExWithAFormReadsItsUrlField) {
    // The query says "other" and the form says "stored"; expecting "stored" proves that the form's
    // field wins when both are there.
    EXPECT_CALL(storage, getFiles(_, _, WString(u"stored"), 1)).WillOnce([](ComPtr<core::IUnknown>& value, auto&&...) {
        value = ComPtr<core::IUnknown>(core::create_binary_data_value("all").get());
    });
    // Written by hand because this form has a plain field and no file. The blank line ends the
    // part's headers, and the boundary has to match the one in the Content-Type below.
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"url\"\r\n\r\nstored\r\n--XyZ--\r\n";
    EXPECT_EQ(call("GET", "/qorib/files?cmd=GetFileEx&url=other",
                   {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, body)
                  .status,
              200u);
}

TEST_F(FileServersTest, TheDataServerSendsThePathWithoutTheClientsOwnParameters) {
    // rnd and seanceId are dropped, and the question mark goes too when nothing is left. What
    // remains is decoded and encoded again: "a+b" becomes "a%20b", while "%26z%3D1" must stay
    // encoded, or its "&" would start a new parameter.
    const std::pair<const char*, const char16_t*> cases[] = {
        {"/qorib/data/f?x=1", u"/qorib/data/f?x=1"},
        {"/qorib/data/f?rnd=5", u"/qorib/data/f"},
        {"/qorib/data/f?rnd=5&x=1", u"/qorib/data/f?x=1"},
        {"/qorib/data/f?seanceId=s&x=a+b&y=%26z%3D1", u"/qorib/data/f?x=a%20b&y=%26z%3D1"},
    };
    for (const auto& [target, address] : cases) EXPECT_EQ(fetchedAddress(target), WString(address)) << target;
}

TEST_F(FileServersTest, TheHexPairBodyFollowsEachServersRule) {
    // The length is given because the first byte is zero; without it the text would end there and
    // be empty.
    serveFile(std::string("\x00\x7F\x80", 3));
    // Each byte becomes two characters, '0' plus the high half and '0' plus the low half. 7F gives
    // '7' and, for 15, '?'. In 80 the high half counts as -8, which gives '(', and the low half
    // gives '0'. The data server does this even for "false", the temporary storage for "true" but
    // not "TRUE", and the help server not even for "true".
    const std::pair<const char*, std::string> cases[] = {
        {"/qorib/data/f?base64=false", "007?(0"},
        {"/qorib/tempstorage/f?base64=true", "007?(0"},
        {"/qorib/tempstorage/f?base64=TRUE", std::string("\x00\x7F\x80", 3)},
        {"/qorib/help/f?base64=true", std::string("\x00\x7F\x80", 3)},
    };
    for (const auto& [target, body] : cases) EXPECT_EQ(get(target).body, body) << target;
}

TEST_F(FileServersTest, TheTempStorageNamesTheFileAndSavesAsAttachment) {
    host::FileDownloadInfo info;
    info.fileName = u"stored.txt";
    info.disposition = "inline";
    info.entityTag = u"t";
    serveFile("data", info);
    // A matching tag normally gives 304 with no disposition. forSaveAs=true turns that off and
    // sends the file as an attachment, but the value must be exactly "true": "True" still ends in
    // 304. Without a tag sent, the first row gets the file under the requested name instead of the
    // stored one.
    const struct {
        const char* query;
        bool sendTag;
        std::uint32_t status;
        const char* disposition;
    } cases[] = {
        {"?targetFileName=r%C3%A9sum%C3%A9.txt&locale=ru", false, 200, "inline; name=r\xC3\xA9sum\xC3\xA9.txt"},
        {"?targetFileName=r%C3%A9sum%C3%A9.txt", true, 304, ""},
        {"?forSaveAs=true", true, 200, "attachment; name=stored.txt"},
        {"?forSaveAs=True", true, 304, ""},
        {"", true, 304, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        // The header carries the tag in quotes, while the storage's information holds it bare.
        if (c.sendTag) headers.emplace_back("If-None-Match", "\"t\"");
        const Answer a = get(std::string("/qorib/tempstorage/f") + c.query, headers);
        EXPECT_EQ(a.status, c.status) << c.query;
        EXPECT_EQ(a.header("Content-Disposition"), c.disposition) << c.query;
    }
    // The default composition drops the locale, so its arrival as the third argument is checked
    // here. No action is given, so the default from SetUp still answers.
    EXPECT_CALL(utility, composeContentDisposition(core::NString("inline"), _, WString(u"ru"), _));
    get("/qorib/tempstorage/f?locale=ru");
}

TEST_F(FileServersTest, TheFilesGetNamesTheItemByUrlWithTheOtherParametersEncodedAgain) {
    // The decoded url comes first, and the other parameters follow with "&"; targetFileName is
    // left out. The value of y has to stay encoded, since "&url=c" in plain form would read as a
    // second url.
    EXPECT_CALL(storage, getFile(_, WString(u"a/b&x=1&y=%26url%3Dc"), std::vector<WString>{u""}, _, _, _, _, false, _))
        .WillOnce(::testing::InvokeWithoutArgs([] { return ComPtr<core::IUnknown>(downloadBytes("x").get()); }));
    const Answer a = get("/qorib/files?url=a%2Fb&targetFileName=r%C3%A9sum%C3%A9.txt&x=1&y=%26url%3Dc");
    EXPECT_EQ(a.status, 200u);
    // No disposition was supplied for this file, so the composed text begins directly with the
    // semicolon.
    EXPECT_EQ(a.header("Content-Disposition"), "; name=r\xC3\xA9sum\xC3\xA9.txt");
}

TEST_F(FileServersTest, TheFilesGetTakesTheMimeTypeAndSavesAs) {
    host::FileDownloadInfo info;
    info.mimeType = u"text/plain";
    info.disposition = "inline";
    serveFile("x", info);
    // The stored type is used until targetMimeType replaces it. Here forSaveAs=false still gives
    // an attachment and the general binary type, unlike the temporary storage, where the value
    // must be "true". With no file name known, "untitled" is used.
    const struct {
        const char* query;
        const char* contentType;
        const char* disposition;
    } cases[] = {
        {"?url=u", "text/plain", "inline; name=untitled"},
        {"?url=u&targetMimeType=text/csv", "text/csv", "inline; name=untitled"},
        {"?url=u&forSaveAs=false", "application/octet-stream", "attachment; name=untitled"},
    };
    for (const auto& c : cases) {
        const Answer a = get(std::string("/qorib/files") + c.query);
        EXPECT_EQ(a.header("Content-Type").find(c.contentType), 0u) << c.query << " " << a.header("Content-Type");
        EXPECT_EQ(a.header("Content-Disposition"), c.disposition) << c.query;
        EXPECT_EQ(a.contentEncoding, host::kEncodingNone);
    }
}

TEST_F(FileServersTest, TheFilesPostRefusesWhatItCannotStore) {
    // Set for the whole test: a refusal that came after the value was stored would fail here even
    // with the right status.
    EXPECT_CALL(storage, putValue).Times(0);
    const std::string owned = std::string("/qorib/files/") + kOwner;
    // Each request lacks one thing: the owner in the path gives 404; a form, an owner that is a
    // valid id, and a part named "file" give 400.
    EXPECT_EQ(postFile("/qorib/files", "file").status, 404u);
    EXPECT_EQ(call("POST", owned).status, 400u);
    EXPECT_EQ(postFile("/qorib/files/not-a-uuid/id", "file").status, 400u);
    EXPECT_EQ(postFile(owned + "/id", "other").status, 400u);
}

// The address parameter works both ways. The server passes "qorib/tempstorage/id" or, when the
// path names no item, an empty text, and it answers with whatever the storage left there.
TEST_F(FileServersTest, TheFilesPostStoresTheFileAndEchoesTheAddressEscaped) {
    const struct {
        const char* path;
        const char16_t* given;
        const char16_t* chosen;
        const char* body;
    } cases[] = {
        {"/id", u"qorib/tempstorage/id", u"qorib/tempstorage/id", "qorib/tempstorage/id"},
        {"", u"", u"qorib/tempstorage/<b>&", "qorib/tempstorage/&lt;b&gt;&amp;"},
    };
    for (const auto& c : cases) {
        std::string stored;
        EXPECT_CALL(storage, putValue(_, ::testing::Eq(WString(c.given)), owner, _, WString()))
            .WillOnce([&](host::IInfoBaseContext*, WString& address, const Guid&, core::IUnknown* value, auto&&) {
                stored = bytesOf(value);
                // Overwrites the caller's variable, as a storage that picks its own address would.
                address = c.chosen;
            });
        // The part is called "FILE" here and "file" in the other tests, so its name is matched
        // without regard to letter case.
        const Answer a = postFile(std::string("/qorib/files/") + kOwner + c.path, "FILE");
        EXPECT_EQ(a.status, 200u) << c.path;
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.header("Content-Type").find("text/html"), 0u);
        EXPECT_EQ(stored, "hello");
        ::testing::Mock::VerifyAndClearExpectations(&storage);
    }
}

TEST_F(FileServersTest, AStorageFailureOfThePostIsNoSuccess) {
    ON_CALL(storage, putValue).WillByDefault([](auto&&...) { throw host::TempStorageException(u"full"); });
    // The request is otherwise one that would be stored, so the thrown exception is the single
    // reason for a status other than 200. The exact status is left open.
    EXPECT_NE(postFile(std::string("/qorib/files/") + kOwner + "/id", "file").status, 200u);
}

}  // namespace
