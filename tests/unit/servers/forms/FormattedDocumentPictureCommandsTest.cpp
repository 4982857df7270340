// Pictures of formatted documents on the request road: the record's
// picture, one uploaded before into temporary storage, or a file of a form
// upload goes into the picture store, and the answer names the stored
// picture by the store's URL.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FormsServerFixture.h"
#include "host/Application.h"

namespace {

using namespace zorvtest;

// Sends pictures to the form server by two commands and checks what reaches the picture store and
// what the client gets back. One command takes a record, filled here by the onPictureParam hook,
// whose picture is either carried along or fetched from temporary storage by its address. The
// other takes a multipart upload built by upload(). Both end in PictureStore::putPicture, which
// keeps its arguments for comparison and returns a fixed URL; that URL comes back in the written
// record for the first command and as plain text for the second.
constexpr const char* kPng = "\x89PNG\r\n\x1a\npicture bytes";
constexpr const char* kUuid = "6a2b9c1d-0e3f-4a5b-8c7d-9e0f1a2b3c4d";
constexpr const char* kOtherUuid = "1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5";

// The picture store of the record's formatted document.
class PictureStore : public TestObject<host::IFormattedDocumentPictureStore> {
public:
    // Keeps the latest arguments and counts the calls. The URL is an output argument, and the
    // fixed value set here is what the answers are compared with.
    void putPicture(const Guid& vid, std::uint32_t pid, const core::QelPicture& picture, WString& url,
                    const Guid& sessionId) override {
        ++stores;
        this->vid = vid;
        this->pid = pid;
        kind = picture.kind();
        // A picture without an object, such as an empty one, leaves data empty instead of being
        // dereferenced.
        data = picture.object() ? std::string(picture.object()->getData()) : std::string();
        session = sessionId;
        url = u"qelpict://stored/1";
    }
    int stores = 0;
    Guid vid, session;
    std::uint32_t pid = 0;
    // Starts at -1 and changes only when putPicture runs.
    std::int32_t kind = -1;
    std::string data;
};

// Temporary storage that holds one picture under any address.
class PictureStorage : public TestObject<host::ITempStorageService> {
public:
    void putValue(host::IInfoBaseContext*, WString&, const Guid&, core::IUnknown*, const WString&) override {}
    void getFiles(ComPtr<core::IUnknown>& value, host::IInfoBaseContext* context, const WString& address,
                  std::int32_t flags) override {
        // The address is kept exactly as received, so a test can see that it was already
        // percent-decoded by the caller.
        addresses.push_back(address.toUtf8());
        this->flags = flags;
        withContext = context != nullptr;
        auto stream = core::create_memory_stream();
        // kPng is passed as a C string; it holds no zero byte, so it is written in full.
        core::write_all(stream.get(), kPng);
        // Writing leaves the position at the end, so without going back a reader would get no
        // bytes.
        stream->seek(0);
        value = ComPtr<core::IUnknown>(stream.get());
    }
    std::vector<std::string> addresses;
    std::int32_t flags = 0;
    bool withContext = false;
};

// A picture the record already carries.
class CarriedPicture : public TestObject<core::IQelPicture> {
public:
    WString getFormat() override { return u"png"; }
    NString getData() override { return NString("carried"); }
};

// Turns each byte into two: the upper half plus 3, then the lower half. The letter P is 80, which
// gives 80 / 16 + 3 = 8 and 80 % 16 = 0. The results are raw byte values, not readable digits, and
// may include zero bytes, so the text must be handled with its length.
std::string hexPairs(std::string_view bytes) {
    std::string text;
    // The unsigned type matters for bytes above 127: the first byte of kPng is 137 and gives 11
    // and 9, while a signed char would make it negative and spoil both halves.
    for (unsigned char b : bytes) {
        text += static_cast<char>(b / 16 + 3);
        text += static_cast<char>(b % 16);
    }
    return text;
}

class FormattedDocumentPictureCommandsTest : public FormsServerFixture {
protected:
    void SetUp() override {
        FormsServerFixture::SetUp();
        // The two fakes take the places the command gets its helpers from: the store through the
        // application, the temporary storage as a service of the process. Being members of the
        // fixture, they can still be read after the request.
        application.pictureStore = ComPtr<core::IUnknown>(&store);
        processObject->registerService(host::ITempStorageService::iid, &storage);
    }

    bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }

    // The file flag decides whether the part is sent with a file name and content type or as a
    // plain text field; the server treats the two differently even under the same name.
    struct Part {
        std::string name;
        std::string content;
        bool file = false;
    };
    Answer upload(const std::vector<Part>& parts) {
        std::string body;
        for (const Part& part : parts) {
            // The boundary XyZ is also named in the Content-Type header set by uploadBody(), and
            // the two must stay the same. A blank line separates the headers of a part from its
            // content.
            body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
            if (part.file) body += "; filename=\"picture.png\"\r\nContent-Type: application/octet-stream";
            body += "\r\n\r\n" + part.content + "\r\n";
        }
        body += "--XyZ--\r\n";
        return uploadBody(body);
    }
    // Takes the body as it is, so a test can send a malformed upload or, with nullopt, none at
    // all.
    Answer uploadBody(const std::optional<std::string>& body) {
        return send("POST", "/qorib/logForm?cmd=putFormattedDocumentPictureFile", seance,
                    {{"zorv-request-sync-id", std::to_string(++syncId)},
                     {"Content-Type", "multipart/form-data; boundary=XyZ"}},
                    body);
    }

    PictureStore store;
    PictureStorage storage;
    CarriedPicture carried;
};

TEST_F(FormattedDocumentPictureCommandsTest, StoredPictureIsAnsweredByTheStoresUrl) {
    forms.onPictureParam = [&](host::PutFormattedDocumentPictureParam& param) {
        param.vid = core::guid(kUuid);
        param.pid = 5;
        // Picture and address are both given, to show which of them wins.
        param.picture = core::QelPicture(core::QelPicture::kObject, ComPtr<core::IQelPicture>(&carried));
        param.address = u"ignored%2Faddress";
    };
    const Answer answer = command("POST", "cmd=putFormattedDocumentPicture");
    EXPECT_EQ(answer.status, 200u);
    EXPECT_NE(answer.body.find("PutFormattedDocumentPictureParam"), std::string::npos) << answer.body;

    EXPECT_EQ(store.stores, 1);
    EXPECT_EQ(store.vid, core::guid(kUuid));
    EXPECT_EQ(store.pid, 5u);
    EXPECT_EQ(store.kind, core::QelPicture::kObject);
    EXPECT_EQ(store.data, "carried");
    EXPECT_EQ(store.session, seance);
    // A record with picture data does not look at the address.
    EXPECT_TRUE(storage.addresses.empty());

    // The record written back is not the request's one with a URL added: vid and pid, which were
    // set to kUuid and 5, are empty again, and the picture now holds just the URL.
    const host::PutFormattedDocumentPictureParam& written = forms.writtenPicture;
    EXPECT_TRUE(written.vid.isNull());
    EXPECT_EQ(written.pid, 0u);
    EXPECT_EQ(written.picture.kind(), core::QelPicture::kUrl);
    EXPECT_EQ(written.picture.url().toString(), u"qelpict://stored/1");
    EXPECT_FALSE(written.picture.object());
    EXPECT_TRUE(written.address.empty());
}

TEST_F(FormattedDocumentPictureCommandsTest, PictureOfAnAddressIsTakenFromTemporaryStorage) {
    forms.onPictureParam = [&](host::PutFormattedDocumentPictureParam& param) {
        // The address comes percent-encoded and has to be decoded once before the storage is
        // asked: %2F becomes a slash and %20 a space.
        param.address = u"e1cib%2Ftempstorage%2Fpicture%201";
    };
    EXPECT_EQ(command("POST", "cmd=putFormattedDocumentPicture").status, 200u);
    ASSERT_EQ(storage.addresses.size(), 1u);
    EXPECT_EQ(storage.addresses[0], "e1cib/tempstorage/picture 1");
    EXPECT_EQ(storage.flags, 1);
    EXPECT_TRUE(storage.withContext);
    // The stream from temporary storage reaches the store as a picture object, the same kind as a
    // picture carried in the record.
    EXPECT_EQ(store.kind, core::QelPicture::kObject);
    EXPECT_EQ(store.data, kPng);
    EXPECT_TRUE(forms.writtenPicture.address.empty());
}

TEST_F(FormattedDocumentPictureCommandsTest, RecordWithoutPictureOrAddressIsStoredAsItIs) {
    // No hook is set, so the record keeps its default values. An empty picture is not refused; it
    // is passed to the store once, like any other.
    EXPECT_EQ(command("POST", "cmd=putFormattedDocumentPicture").status, 200u);
    EXPECT_TRUE(storage.addresses.empty());
    EXPECT_EQ(store.stores, 1);
    EXPECT_EQ(store.kind, core::QelPicture::kEmpty);
}

TEST_F(FormattedDocumentPictureCommandsTest, FileOfAnUploadIsStoredAndItsUrlAnsweredAsText) {
    // The part names are in capitals here and in small letters in the other tests, so their case
    // must not matter. The Id part carries a different identifier, and the check of store.vid
    // shows that VID is the one used.
    const Answer answer = upload({{"PID", "7"},
                                  {"Id", kOtherUuid},
                                  {"VID", kUuid},
                                  {"FILE", kPng, true}});
    EXPECT_EQ(answer.status, 200u);
    // The body is the bare URL, with no XML document around it.
    EXPECT_EQ(answer.body, "qelpict://stored/1");
    EXPECT_NE(answer.header("Content-Type").find("text/plain"), std::string::npos) << answer.header("Content-Type");
    EXPECT_NE(answer.header("Content-Type").find("utf-8"), std::string::npos) << answer.header("Content-Type");
    EXPECT_EQ(store.pid, 7u);
    EXPECT_EQ(store.vid, core::guid(kUuid));
    EXPECT_EQ(store.data, kPng);
    EXPECT_EQ(store.session, seance);
}

TEST_F(FormattedDocumentPictureCommandsTest, OnlyTheExactTrueDecodesTheFile) {
    // Only the exact "true" has the content decoded. "True" with kPng itself succeeds because the
    // file is taken unchanged, while "True" with encoded content fails because its first bytes are
    // 11 and 9 instead of the 137 that kPng starts with.
    struct Case {
        const char* base64;
        std::string content;
        std::uint32_t status;
    } cases[] = {
        {"true", hexPairs(kPng), 200},
        {"True", kPng, 200},
        {"True", hexPairs(kPng), 500},  // sent as it stands: no picture
        {"1", hexPairs(kPng), 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base64);
        // The counter is reset for each case, so the expected 1 or 0 concerns this upload alone.
        store.stores = 0;
        // No pid or vid part is sent, and the cases with 200 show that an upload can do without
        // them.
        const Answer answer = upload({{"base64", c.base64}, {"file", c.content, true}});
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(store.stores, c.status == 200 ? 1 : 0);
        if (c.status == 200) {
            EXPECT_EQ(store.data, kPng);
        }
    }
}

// A part counts as the file only when it is sent as one: the text field in the second case has the
// right name but no file name, and is refused like a missing part.
TEST_F(FormattedDocumentPictureCommandsTest, UploadWithoutItsFileIsRefused) {
    struct Case {
        const char* name;
        std::optional<std::string> body;
    } cases[] = {
        {"no file part", "--XyZ\r\nContent-Disposition: form-data; name=\"pid\"\r\n\r\n7\r\n--XyZ--\r\n"},
        {"a text field named file", "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--XyZ--\r\n"},
        {"no body", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = uploadBody(c.body);
        EXPECT_EQ(answer.status, 400u);
        EXPECT_EQ(store.stores, 0);
        // The refusal comes before the application is even asked for the store, so a bad upload
        // has no effect on it.
        EXPECT_FALSE(logged("getFormattedDocumentPictureStore"));
    }
}

}  // namespace
