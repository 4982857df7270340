// The root commands "upload" and "archive" on the request road, against
// doubles of the temporary storage and the binary-data service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileServersFixture.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;

namespace {

// Every test gets the server bound anew under /qorib and sends its requests by URL. What came of
// them is read from the inherited records: `stored`, `owners`, `parts` and `values`.
class FileCommandsTest : public FileServersFixture {
protected:
    void SetUp() override {
        FileServersFixture::SetUp();
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
        takeValues();
    }
    Answer upload(const std::string& query, const std::optional<std::string>& file = "hello",
                  const std::string& partName = "file") {
        return postForm("/qorib/upload?" + query, formBody({}, file, partName));
    }

    const std::string storageId = std::string("&storageId=") + kOwner;
    // Registered by its address, so it is a member: it has to live until the fixture's TearDown is
    // over, not just to the end of a test body.
    FilePartsLimit limit;
};

TEST_F(FileCommandsTest, UploadRefusesWhatItCannotStore) {
    // One thing is wrong in each row: no islast, no part, no storageId, a negative part, a part
    // that is no number, an empty seanceParamPrefix, and a form part not named "file".
    const struct {
        std::string query;
        const char* partName;
    } cases[] = {
        {"part=0" + storageId, "file"},
        {"islast=true" + storageId, "file"},
        {"islast=true&part=0", "file"},
        {"islast=true&part=-1" + storageId, "file"},
        {"islast=true&part=x" + storageId, "file"},
        {"islast=true&part=0&seanceParamPrefix=" + storageId, "file"},
        {"islast=true&part=0" + storageId, "other"},
    };
    for (const auto& c : cases) EXPECT_EQ(upload(c.query, "hello", c.partName).status, 400u) << c.query;
    EXPECT_EQ(call("POST", "/qorib/upload?islast=true&part=0" + storageId).status, 400u) << "no body";
    EXPECT_TRUE(stored.empty());
}

TEST_F(FileCommandsTest, UploadStoresAWholeFileAndKeepsParts) {
    // The rows build on each other and must stay in this order. "True" is not taken for "true", so
    // the third row only keeps its "hello" as part 0; the fourth adds part 1 and stores
    // "hellohello".
    const struct {
        std::string query;
        const char* body;
        std::vector<std::string> stored;
    } steps[] = {
        {"islast=true&part=0&url=qorib%2Ftempstorage%2F%3Cdoc%3E" + storageId, "qorib/tempstorage/&lt;doc&gt;",
         {"hello"}},
        {"islast=true&part=0" + storageId, "qorib/tempstorage/chosen", {"hello", "hello"}},
        {"islast=True&part=0" + storageId, "", {"hello", "hello"}},
        {"islast=true&part=1&url=joined" + storageId, "joined", {"hello", "hello", "hellohello"}},
    };
    for (const auto& s : steps) {
        const Answer a = upload(s.query);
        EXPECT_EQ(a.status, 200u) << s.query;
        EXPECT_EQ(a.body, s.body) << s.query;
        if (*s.body) {
            EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8") << s.query;
        }
        EXPECT_EQ(stored, s.stored) << s.query;
    }
    // Four uploads but three stores: the third row finished no file.
    EXPECT_EQ(owners, std::vector<Guid>(3, owner));
}

TEST_F(FileCommandsTest, UploadPastTheLimitIs413AndStoresNothing) {
    // The limit holds for the sum of the parts. "hello" is 5 bytes and fails at once; "abc" fits
    // with 3, then "de" makes 5 and is refused.
    limit.limit = 4;
    processObject->registerService(host::IUploadLimitService::iid, &limit);
    EXPECT_EQ(upload("islast=true&part=0" + storageId).status, 413u);
    EXPECT_EQ(upload("islast=false&part=0" + storageId, "abc").status, 200u);
    EXPECT_EQ(upload("islast=true&part=1" + storageId, "de").status, 413u);
    EXPECT_TRUE(parts.values.empty()) << "the upload's parts are gone";
    EXPECT_TRUE(stored.empty());
}

TEST_F(FileCommandsTest, ArchiveAnswersTheAddressOfAGoodList) {
    values[u"qorib/tempstorage/a"] = textValue(u"a");
    // The address is an output argument, so the double writes it and the answer's body must repeat
    // it. WillOnce also fails the test if the store is never reached.
    EXPECT_CALL(binaryData, store(_, _, core::guid("A40F4FCB-9129-4A3A-9E68-18EF7742CD43"), _))
        .WillOnce([](host::IInfoBaseContext*, WString& address, auto&&...) {
            address = u"qorib/tempstorage/zip";
            return true;
        });
    const Answer a =
        get("/qorib/archive?files=%5B%7B%22name%22%3A%22a.txt%22%2C%22location%22%3A%22qorib%2Ftempstorage%2Fa%22%7D%5D");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "qorib/tempstorage/zip");
}

TEST_F(FileCommandsTest, ArchiveOfNoListOrOfAListOfAnotherShapeFails) {
    EXPECT_CALL(binaryData, store).Times(0);
    // Decoded, the lists are: none, an empty text, an object instead of an array, an entry without
    // a location, and JSON that breaks off.
    for (const char* query : {"", "?files=", "?files=%7B%7D", "?files=%5B%7B%22name%22%3A%22a%22%7D%5D",
                              "?files=%5B%7B"}) {
        const Answer a = get(std::string("/qorib/archive") + query);
        EXPECT_GE(a.status, 400u) << query;
        EXPECT_EQ(a.body.find("qorib/tempstorage"), std::string::npos) << query;
    }
}

}  // namespace
