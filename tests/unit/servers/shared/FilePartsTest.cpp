// The part store of uploads over a seance's store of byte values: parts are
// kept under their keys, the last one joins them in order, a missing part
// keeps every part received, and the upload limit stores nothing past it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "FilePartsRegistry.h"
#include "TestObjects.h"
#include "core/Streams.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/Files.h"
#include "host/Multipart.h"
#include "servers/shared/FileParts.h"

namespace zorvtest {
namespace {

using ::testing::_;
using ::testing::Invoke;
using core::NString;
using zorvcore::PontrelException;

// Drives storeOrAssembleFileParts, which keeps the parts of an upload in the context's registry
// until the last one arrives and then passes the joined bytes to the temporary storage. The mocked
// storage copies what it receives into the fixture, so a test can compare the result code, the
// registry, the stored bytes and the address. send() serves uploads in parts; tests of whole
// files, null values or clearing call the function directly.
ComPtr<core::IUnknown> bytes(std::string_view data) {
    return ComPtr<core::IUnknown>(core::create_binary_data_value(data));
}

class FilePartsContext : public InfoBaseContextStub {
public:
    ComPtr<core::IUnknown> getContextObjectRegistry() override { return ComPtr<core::IUnknown>(&registry); }
    // Lives as long as the context, so parts kept by one call are still there for the next.
    FilePartsRegistry registry;
};

class FilePartsStorage : public TestObject<host::ITempStorageService> {
public:
    MOCK_METHOD(void, putValue, (host::IInfoBaseContext*, WString&, const Guid&, core::IUnknown*, const WString&),
                (override));
    MOCK_METHOD(void, getFiles, (ComPtr<core::IUnknown>&, host::IInfoBaseContext*, const WString&, std::int32_t),
                (override));
};

class FilePartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        process.addService(host::ITempStorageService::iid, &storage);
        process.addService(host::IUploadLimitService::iid, &limit);
        // This is only the default action; a test that needs a failing storage puts its own
        // expectation over it.
        ON_CALL(storage, putValue).WillByDefault(Invoke(
            [this](host::IInfoBaseContext*, WString& address, const Guid& owner, core::IUnknown* value, const WString&) {
                stored.push_back(bytesOf(value));
                owners.push_back(owner);
                // The address goes both ways: an empty one is filled in by the storage, a given
                // one stays as it is.
                if (address.empty()) address = u"qorib/tempstorage/chosen";
            }));
    }

    // Sends one part: the first flag passed on marks an upload in parts, the second would ask for
    // clearing. The value has to be null afterwards even when the part is refused as missing; if
    // the call throws, that check is not reached.
    std::int32_t send(std::string_view data, std::int32_t part, bool isLast, const NString& prefix = "up_") {
        auto value = bytes(data);
        const std::int32_t result =
            zorvcore::storeOrAssembleFileParts(&context, prefix, kOwner, address, value, true, false, isLast, part);
        EXPECT_FALSE(value) << "the value is released";
        return result;
    }
    std::string key(std::int32_t part, const NString& prefix = "up_") { return zorvcore::filePartKey(prefix, part); }

    static constexpr Guid kOwner = core::guid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    TestProcess process;
    ScopedProcess scope{&process};
    ::testing::NiceMock<FilePartsStorage> storage;
    FilePartsLimit limit;
    FilePartsContext context;
    WString address = u"qorib/tempstorage/doc";
    std::vector<std::string> stored;
    std::vector<Guid> owners;
};

TEST_F(FilePartsTest, KeysAreThePrefixAndTenDigits) {
    // Ten digits are enough for the largest 32-bit part number, 2147483647. The zero padding makes
    // the keys of one prefix sort in part order, so part 2 comes before part 10.
    EXPECT_EQ(zorvcore::filePartKey(zorvcore::kDefaultFilePartsPrefix, 12), "saveFileEx_Part_0000000012");
    EXPECT_EQ(zorvcore::filePartKey("p", 0), "p0000000000");
    EXPECT_EQ(zorvcore::filePartKey("p", 2147483647), "p2147483647");
}

TEST_F(FilePartsTest, WholeFileGoesStraightToTheStorageUnderTheOwner) {
    auto value = bytes("whole");
    address.clear();
    // The first flag is false, so the file goes to the storage without touching the registry,
    // whatever prefix is given.
    EXPECT_EQ(zorvcore::storeOrAssembleFileParts(&context, "up_", kOwner, address, value, false, false, true, 0),
              zorvcore::kFilePartsStored);
    EXPECT_FALSE(value);
    EXPECT_EQ(stored, std::vector<std::string>{"whole"});
    EXPECT_EQ(owners, std::vector<Guid>{kOwner});
    EXPECT_EQ(address, u"qorib/tempstorage/chosen") << "the address the storage chose";
    EXPECT_TRUE(context.registry.values.empty());
}

TEST_F(FilePartsTest, PartsWaitUntilTheLastJoinsThemInOrder) {
    // Part 1 arrives before part 0, so the joined text proves that the order comes from the part
    // numbers and not from arrival.
    EXPECT_EQ(send("B", 1, false), zorvcore::kFilePartsKept);
    EXPECT_EQ(send("A", 0, false), zorvcore::kFilePartsKept);
    EXPECT_EQ(send("C", 2, false), zorvcore::kFilePartsKept);
    EXPECT_EQ(context.registry.values.size(), 3u);
    EXPECT_EQ(context.registry.values[key(1)], "B");
    EXPECT_TRUE(stored.empty());

    // The last part's own number tells how many must be waiting: 3 asks for parts 0, 1 and 2.
    EXPECT_EQ(send("D", 3, true), zorvcore::kFilePartsStored);
    EXPECT_EQ(stored, std::vector<std::string>{"ABCD"});
    EXPECT_EQ(address, u"qorib/tempstorage/doc");
    EXPECT_TRUE(context.registry.values.empty()) << "the joined parts are gone";
}

TEST_F(FilePartsTest, MissingPartKeepsEveryPartSoTheClientCanResend) {
    send("A", 0, false);
    send("C", 2, false);
    EXPECT_EQ(send("D", 3, true), zorvcore::kFilePartsMissing);
    EXPECT_TRUE(stored.empty());
    // Only A and C are left. The last part was not kept, which is why D is sent a second time
    // below.
    EXPECT_EQ(context.registry.values.size(), 2u);

    send("B", 1, false);
    EXPECT_EQ(send("D", 3, true), zorvcore::kFilePartsStored);
    EXPECT_EQ(stored, std::vector<std::string>{"ABCD"});
}

TEST_F(FilePartsTest, NothingToStoreIsMissing) {
    ComPtr<core::IUnknown> none;
    // A whole file without a value and a part without a value both count as missing. The null
    // pointer can be passed again, since nothing fills it.
    EXPECT_EQ(zorvcore::storeOrAssembleFileParts(&context, "up_", kOwner, address, none, false, false, false, 0),
              zorvcore::kFilePartsMissing);
    EXPECT_EQ(zorvcore::storeOrAssembleFileParts(&context, "up_", kOwner, address, none, true, false, false, 4),
              zorvcore::kFilePartsMissing);
    // A negative part number is refused, whether or not the part is the last, and leaves nothing
    // in the registry.
    EXPECT_EQ(send("x", -1, false), zorvcore::kFilePartsMissing);
    EXPECT_EQ(send("x", -1, true), zorvcore::kFilePartsMissing);
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(context.registry.values.empty());
}

TEST_F(FilePartsTest, ClearingRemovesThePrefixsPartsOnly) {
    send("A", 0, false, "up_");
    send("B", 1, false, "up_");
    // This prefix begins with the other one, and its key up_20000000000 sorts between
    // up_2000000000 and up_2000000001. Clearing by the beginning of the key or by a plain key
    // range would remove it too.
    send("Z", 0, false, "up_2");
    ComPtr<core::IUnknown> none;
    EXPECT_EQ(zorvcore::storeOrAssembleFileParts(&context, "up_", kOwner, address, none, true, true, false, 0),
              zorvcore::kFilePartsStored);
    EXPECT_EQ(context.registry.values.size(), 1u);
    EXPECT_EQ(context.registry.values.count(key(0, "up_2")), 1u);
    EXPECT_TRUE(stored.empty());

    // A value sent with the clearing is stored whole.
    auto value = bytes("fresh");
    // Stored at once although the call is marked as a part and not as the last. The prefix is now
    // up_2, so the part left from before is cleared as well.
    EXPECT_EQ(zorvcore::storeOrAssembleFileParts(&context, "up_2", kOwner, address, value, true, true, false, 0),
              zorvcore::kFilePartsStored);
    EXPECT_EQ(stored, std::vector<std::string>{"fresh"});
    EXPECT_TRUE(context.registry.values.empty());
}

TEST_F(FilePartsTest, UploadPastTheLimitStoresNothingAndClearsItsParts) {
    // The sum decides, not the single part: 2 + 2 = 4 bytes are still kept, and the last part
    // makes 6, past the limit of 5.
    limit.limit = 5;
    send("AB", 0, false);
    send("CD", 1, false);
    send("x", 0, false, "other_");
    try {
        send("EF", 2, true);
        ADD_FAILURE() << "no failure";
    } catch (const PontrelException& e) {
        EXPECT_EQ(e.getStatus(), PontrelException::kContentTooLarge);
    }
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(context.registry.values.size(), 1u) << "only the other upload's part stays";

    // Six bytes sent whole pass the same limit, so the check does not depend on parts being
    // collected.
    auto whole = bytes("123456");
    EXPECT_THROW(
        zorvcore::storeOrAssembleFileParts(&context, "up_", kOwner, address, whole, false, false, false, 0),
        PontrelException);
    EXPECT_TRUE(stored.empty());
}

TEST_F(FilePartsTest, PartTheStoreRefusesAsTooLargeClearsTheUpload) {
    send("A", 0, false);
    // Here the registry refuses the value, four bytes against three, and not the upload limit. The
    // failure reaches the caller as a MultipartFormException, and part A, kept earlier, must go
    // too.
    context.registry.refuseAbove = 3;
    try {
        send("BBBB", 1, false);
        ADD_FAILURE() << "no failure";
    } catch (const host::MultipartFormException& e) {
        EXPECT_EQ(e.code(), host::MultipartFormException::kTooLarge);
    }
    EXPECT_TRUE(context.registry.values.empty());
}

TEST_F(FilePartsTest, StorageRefusalBecomesAFileFailureOfTheAddress) {
    // The storage throws its own exception type; the caller has to see a FileException that
    // carries the address of the upload.
    EXPECT_CALL(storage, putValue).WillOnce(Invoke([](auto...) -> void { throw host::TempStorageException(u"full"); }));
    send("A", 0, false);
    try {
        send("B", 1, true);
        ADD_FAILURE() << "no failure";
    } catch (const core::FileException& e) {
        EXPECT_EQ(e.errorKind(), core::kFileErrorStorageFailed);
        EXPECT_EQ(e.url(), u"qorib/tempstorage/doc");
        EXPECT_GT(e.line(), 0);
    }
    // Part A is still there, so parts must not be lost when the storage refuses the joined value.
    // The last part is not kept and has to be sent again.
    EXPECT_EQ(context.registry.values.size(), 1u) << "the parts stay for another try";
}

}  // namespace
}  // namespace zorvtest
