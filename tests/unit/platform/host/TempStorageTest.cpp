// The temporary storage of the process: values put for a seance come back
// for that seance only, under ids that name entries and never files;
// downloads find a value or an infobase file by the request URL.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "ForwardingInfoBaseContext.h"
#include "PlatformServices.h"
#include "StoreFixture.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/CommandInterface.h"
#include "host/Files.h"

namespace backend_test {
namespace {

using core::WString;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Return;

// An infobase context over the test's connection whose infobase files are the test's.
class InfoBaseFiles : public zorvtest::ForwardingInfoBaseContext {
public:
    using ForwardingInfoBaseContext::ForwardingInfoBaseContext;
    // The return value tells whether the infobase has the file and the last parameter carries it,
    // so an expectation for a found file must both fill that parameter and return true.
    MOCK_METHOD(bool, openInfoBaseFile, (std::u16string_view, const std::vector<WString>&, host::InfoBaseFile&),
                (override));
};

// Gives the tests a storage and a connection already attached to a seance. The helpers default to
// that connection, and a test passes another context to act as a different seance, as a connection
// without one, or as a mocked infobase.
class TempStorageTest : public StoreTest {
protected:
    TempStorageTest() {
        // The process owns the service, and this is a plain pointer into it, so it must not be
        // used after the process is gone.
        storage = process.queryService<host::ITempStorageService>();
        seance = connection->createSeance(u"ThinClient");
        // Attaching has to come before the first put: for a connection with no seance, putValue
        // throws TempStorageException.
        connection->attachSeance(seance, true, 0);
    }

    // The address is taken by value because putValue may write to it: an empty one comes back
    // filled with the address the storage chose, a given one comes back as it was. Callers should
    // go on with the returned address.
    WString put(WString address, std::string_view bytes, host::IInfoBaseContext* context = nullptr,
                const WString& mimeType = u"image/png") {
        // The local keeps the value alive for the whole call, since putValue gets only the raw
        // pointer.
        const auto value = core::create_binary_data_value(bytes);
        storage->putValue(context ? context : connection.get(), address, core::create_UUID(), value.get(), mimeType);
        return address;
    }
    // The bytes getFile gives for the address, with what it tells of them.
    std::string download(const WString& address, host::FileDownloadInfo* info = nullptr,
                         host::IInfoBaseContext* context = nullptr) {
        host::FileDownloadInfo ignored;
        // Errors are not caught here: a FileException from getFile passes through to the caller,
        // and refusal() depends on that.
        const ComPtr<core::IUnknown> file = storage->getFile(context ? context : connection.get(), address, {},
                                                             info ? *info : ignored, {}, true, {}, true, true);
        // A missing stream is recorded as a failure but does not stop the test, so the return
        // below still has to handle null and gives an empty string.
        const auto stream = core::query<core::IRandomAccessStream>(file.get());
        EXPECT_TRUE(stream) << "a download offers random access";
        return stream ? core::read_all(stream.get()) : std::string();
    }
    // The error kind of the FileException that getFile raises; 0 when it answers.
    std::int32_t refusal(const WString& address, host::IInfoBaseContext* context = nullptr) {
        // Only FileException is turned into a number; another exception type leaves the helper and
        // fails the test. The exception must also carry the address exactly as it was asked for,
        // undecoded and with its query.
        try {
            download(address, nullptr, context);
        } catch (const core::FileException& e) {
            EXPECT_EQ(e.url(), address);
            return e.errorKind();
        }
        return 0;
    }
    // Gives an empty string when the value is not binary data, so it suits only values stored
    // through put() or as binary data.
    std::string valueBytes(const WString& address, host::IInfoBaseContext* context = nullptr) {
        ComPtr<core::IUnknown> value;
        EXPECT_TRUE(storage->getValue(context ? context : connection.get(), address, value, nullptr))
            << address.toUtf8();
        const auto binary = core::query<core::IBinaryDataValue>(value.get());
        return binary ? core::read_all(binary->getStream().get()) : std::string();
    }
    // The new connection creates a seance of its own before attaching, so it shares the process
    // and its storage with the fixture's connection but not the seance id.
    ComPtr<FileInfoBaseConnection> otherSeance() {
        ComPtr<FileInfoBaseConnection> other = connect();
        other->attachSeance(other->createSeance(u"ThinClient"), true, 0);
        return other;
    }

    host::ITempStorageService* storage = nullptr;
    // Kept so that a test can attach a second connection to the very same seance.
    Guid seance;
};

TEST_F(TempStorageTest, AValueComesBackUnderTheAddressChosenOrGiven) {
    // The length is given because the data holds a zero byte: 1 + 3 + 1 + 7 = 12 bytes. Without it
    // the string would end after the four bytes before the zero, and a storage that cut values at
    // a zero would pass.
    const std::string bytes("\x89PNG\0 binary", 12);
    const WString chosen = put({}, bytes);
    // Must be an ASSERT: the substr below throws if the address is shorter than the prefix.
    ASSERT_TRUE(chosen.startsWith(host::kTempStorageAddressPrefix)) << chosen.toUtf8();
    Guid id;
    EXPECT_TRUE(core::from_string(std::u16string_view(chosen).substr(host::kTempStorageAddressPrefix.size()), id))
        << "the storage chooses a UUID";
    EXPECT_EQ(valueBytes(chosen), bytes);
    EXPECT_EQ(valueBytes(chosen), bytes) << "a value can be fetched again";

    EXPECT_EQ(put(u"qorib/tempstorage/a1", "given"), u"qorib/tempstorage/a1");
    EXPECT_EQ(valueBytes(u"qorib/tempstorage/a1"), "given");
    // Another connection of the same seance finds it too.
    const ComPtr<FileInfoBaseConnection> other = connect();
    // Attaches to the existing seance id instead of creating one, which shows that entries belong
    // to the seance and not to the connection that put them.
    other->attachSeance(seance, true, 0);
    EXPECT_EQ(valueBytes(u"qorib/tempstorage/a1", other.get()), "given");

    ComPtr<core::IUnknown> files;
    storage->getFiles(files, connection.get(), u"qorib/tempstorage/a1", 1);
    const auto binary = core::query<core::IBinaryDataValue>(files.get());
    // Stops here on null, because the next lines dereference the pointer.
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->size(), 5u);
    EXPECT_EQ(core::read_all(binary->getStream().get()), "given");
}

TEST_F(TempStorageTest, PuttingUnderAnIdAgainReplacesTheValueAndItsEntityTag) {
    host::FileDownloadInfo first, second;
    put(u"qorib/tempstorage/a1", "first");
    EXPECT_EQ(download(u"qorib/tempstorage/a1", &first), "first");
    // Both values are five bytes long, so an entity tag made from the size alone would not change
    // and the EXPECT_NE below would catch it.
    put(u"qorib/tempstorage/a1", "other");  // the same size
    EXPECT_EQ(download(u"qorib/tempstorage/a1", &second), "other");
    EXPECT_FALSE(first.entityTag.empty());
    EXPECT_NE(first.entityTag, second.entityTag);
    EXPECT_EQ(storedFileNames().size(), 1u) << "the replaced value's file is gone";
}

TEST_F(TempStorageTest, AnAddressNamesAnEntryNeverAFile) {
    // A file planted beside the storage, which path-like ids would name.
    std::ofstream(storeDirectory() / "planted") << "secret";
    // Each entry breaks the address form in its own way: an empty id, a slash or backslash, a
    // character with a meaning in URLs, a control character, 201 characters where 200 are still
    // accepted below, or a start that is not exactly the prefix. A leading slash is refused here
    // although downloads accept it.
    const WString refused[] = {
        u"qorib/tempstorage/",
        u"qorib/tempstorage/../../etc/passwd",
        u"qorib/tempstorage/a/b",
        u"qorib/tempstorage/..\\planted",
        u"qorib/tempstorage/a?b",
        u"qorib/tempstorage/a#b",
        u"qorib/tempstorage/a&b",
        u"qorib/tempstorage/%2e%2e",
        u"qorib/tempstorage/a\x01",
        u"qorib/tempstorage/" + WString(201, u'x'),
        u"/qorib/tempstorage/a1",
        u"Qorib/tempstorage/a1",
        u"temp/a1",
        u"planted",
    };
    for (const WString& address : refused) {
        EXPECT_THROW(put(address, "x"), host::TempStorageException) << address.toUtf8();
        ComPtr<core::IUnknown> value;
        // Reading under a malformed address answers false, where putting under it throws.
        EXPECT_FALSE(storage->getValue(connection.get(), address, value, nullptr)) << address.toUtf8();
    }
    // Ids that would be steps of a path are names of entries like any other.
    for (const WString& id : {WString(u".."), WString(u"."), WString(u"planted"), WString(201 - 1, u'y')})
        put(u"qorib/tempstorage/" + id, "kept " + id.toUtf8());
    // Such ids are harmless as entry names because the id does not become part of a file name,
    // which the loop over the stored files checks at the end.
    EXPECT_EQ(valueBytes(u"qorib/tempstorage/.."), "kept ..");
    EXPECT_EQ(valueBytes(u"qorib/tempstorage/planted"), "kept planted");
    // The entry with the id "planted" must not have overwritten the file of that name in the same
    // directory.
    std::ifstream planted(storeDirectory() / "planted");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), {}), "secret");
    // Apart from the planted file, stored files must have names that parse as UUIDs, whatever ids
    // were put.
    for (const std::string& name : storedFileNames()) {
        Guid ignored;
        EXPECT_TRUE(name == "planted" || core::from_string(std::string_view(name), ignored)) << name;
    }
}

TEST_F(TempStorageTest, AnotherSeancesValuesAreAsIfNothingWereStored) {
    const WString address = put(u"qorib/tempstorage/a1", "mine");
    const ComPtr<FileInfoBaseConnection> other = otherSeance();
    ComPtr<core::IUnknown> value;
    EXPECT_FALSE(storage->getValue(other.get(), address, value, nullptr));
    // The answer is the one for an id that was never stored, not an access error, so another
    // seance cannot learn that the entry exists.
    EXPECT_EQ(refusal(address, other.get()), core::kFileErrorNotFound);
    // For the same missing entry getValue and removeValue return false, while getFiles throws as
    // getFile does.
    EXPECT_THROW(storage->getFiles(value, other.get(), address, 0), core::FileException);
    EXPECT_FALSE(storage->removeValue(other.get(), address));

    // The same id is an entry of each seance.
    put(address, "theirs", other.get());
    // The put from the other seance used the same id and must not have replaced this one, so an
    // entry is found by seance and id together.
    EXPECT_EQ(valueBytes(address), "mine");
    EXPECT_EQ(valueBytes(address, other.get()), "theirs");

    // Without a seance nothing is stored and nothing found.
    const ComPtr<FileInfoBaseConnection> detached = connect();
    EXPECT_THROW(put({}, "x", detached.get()), host::TempStorageException);
    EXPECT_FALSE(storage->getValue(detached.get(), address, value, nullptr));
    EXPECT_FALSE(storage->removeValue(detached.get(), address));
    // With no seance the refusal is access denied instead of not found, and the next line expects
    // the same for the address of an infobase file.
    EXPECT_EQ(refusal(address, detached.get()), core::kFileErrorAccessDenied);
    EXPECT_EQ(refusal(u"/qorib/data/a/b/c", detached.get()), core::kFileErrorAccessDenied);
}

TEST_F(TempStorageTest, ARemovedValueIsGoneWithItsFile) {
    const WString address = put(u"qorib/tempstorage/a1", "bytes");
    EXPECT_TRUE(storage->removeValue(connection.get(), address));
    EXPECT_FALSE(storage->removeValue(connection.get(), address)) << "nothing left to remove";
    ComPtr<core::IUnknown> value;
    EXPECT_FALSE(storage->getValue(connection.get(), address, value, nullptr));
    // The out parameter was null before the call and must still be null after a failed lookup.
    EXPECT_FALSE(value);
    EXPECT_TRUE(storedFileNames().empty());
}

TEST_F(TempStorageTest, AClosedSeancesValuesGoWithIt) {
    const ComPtr<FileInfoBaseConnection> other = otherSeance();
    const WString mine = put(u"qorib/tempstorage/a1", "mine");
    put(u"qorib/tempstorage/a1", "theirs", other.get());
    // Both seances hold an entry under the same id, so the cleanup must pick entries by seance: of
    // the two files one goes and one stays.
    other->closeSeance();
    EXPECT_EQ(valueBytes(mine), "mine");
    EXPECT_EQ(storedFileNames().size(), 1u) << "the closed seance's file is removed";
}

TEST_F(TempStorageTest, AValueFetchedBeforeItIsReplacedKeepsItsData) {
    const WString address = put(u"qorib/tempstorage/a1", "before");
    ComPtr<core::IUnknown> kept;
    ASSERT_TRUE(storage->getValue(connection.get(), address, kept, nullptr));
    host::FileDownloadInfo info;
    // The pointer getFile returned is a temporary that dies at the end of this statement; from
    // then on only the stream's own reference keeps the download open.
    const auto stream = core::query<core::IRandomAccessStream>(
        storage->getFile(connection.get(), address, {}, info, {}, true, {}, true, true).get());
    // Replacing and then removing leaves the storage with nothing under this id, so the reads
    // below can succeed only if the value and the stream hold on to the old data themselves.
    put(address, "after");
    storage->removeValue(connection.get(), address);
    EXPECT_EQ(core::read_all(core::query<core::IBinaryDataValue>(kept.get())->getStream().get()), "before");
    ASSERT_TRUE(stream);
    EXPECT_EQ(core::read_all(stream.get()), "before");
}

TEST_F(TempStorageTest, ADownloadIsTheStoredFileWithRandomAccess) {
    const WString address = put(u"qorib/tempstorage/a1", "0123456789", nullptr, u"text/csv");
    host::FileDownloadInfo info;
    // Called directly instead of through download(), because the test needs the stream itself to
    // seek in. The leading slash is accepted here as in a request path.
    const ComPtr<core::IUnknown> file = storage->getFile(connection.get(), u"/qorib/tempstorage/a1", {}, info, {},
                                                         true, {}, true, true);
    const auto stream = core::query<core::IRandomAccessStream>(file.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size(), 10u);
    // Offset 4 of the ten digits, then three bytes, covers positions 4 to 6 and so gives "456".
    stream->seek(4);
    char range[3] = {};
    ASSERT_EQ(stream->read(range, 3), 3u);
    EXPECT_EQ(std::string(range, 3), "456");
    // The value was put without a file name, so the id from the address serves as one.
    EXPECT_EQ(info.fileName, u"a1");
    EXPECT_EQ(info.mimeType, u"text/csv");
    EXPECT_EQ(info.disposition, "") << "the default disposition: an attachment";
    EXPECT_EQ(info.maxAge, 0u);

    // Replaces the entry with one that has no MIME type. The same info object is passed again, so
    // the old text/csv must be overwritten and not left standing.
    put(address, "x", nullptr, {});
    download(address, &info);
    EXPECT_EQ(info.mimeType, u"application/octet-stream") << "no target MIME type";
}

TEST_F(TempStorageTest, TextAndOtherStorableValuesKeepTheirKind) {
    WString text = u"qorib/tempstorage/t";
    storage->putValue(connection.get(), text, core::kNullGuid, core::create_text_value(u"Привет").get(), {});
    ComPtr<core::IUnknown> value;
    ASSERT_TRUE(storage->getValue(connection.get(), text, value, nullptr));
    // A text must not come back as binary data from getValue, although getFile and getFiles below
    // do turn it into bytes.
    EXPECT_FALSE(core::query<core::IBinaryDataValue>(value.get()));
    const auto textValue = core::query<core::IValue>(value.get());
    ASSERT_TRUE(textValue);
    EXPECT_EQ(textValue->getTextValue(), u"Привет");
    EXPECT_EQ(core::query<core::IStorableValue>(value.get())->storageKind(), "text");
    EXPECT_EQ(download(text), "Привет") << "a text downloads as its UTF-8 bytes";
    ComPtr<core::IUnknown> files;
    storage->getFiles(files, connection.get(), text, 0);
    ASSERT_TRUE(core::query<core::IBinaryDataValue>(files.get()));
    EXPECT_EQ(core::read_all(core::query<core::IBinaryDataValue>(files.get())->getStream().get()), "Привет");

    WString number = u"qorib/tempstorage/n";
    storage->putValue(connection.get(), number, core::kNullGuid, core::create_number_value(42).get(), {});
    ASSERT_TRUE(storage->getValue(connection.get(), number, value, nullptr));
    EXPECT_EQ(core::query<core::IValue>(value.get())->getNumber(), core::Numeric(42));
    // The entry exists and getValue returns it, but a number has no bytes to download, so the
    // error is invalid value and not not found.
    EXPECT_EQ(refusal(number), core::kFileErrorInvalidValue);

    WString none = u"qorib/tempstorage/none";
    EXPECT_THROW(storage->putValue(connection.get(), none, core::kNullGuid, nullptr, {}), host::TempStorageException);
}

TEST_F(TempStorageTest, DownloadsFindTheValueByTheRequestUrl) {
    put(u"qorib/tempstorage/a1", "value");
    // The address may have a host or a publication path before the storage part, and the id ends
    // at a question mark, ampersand or hash. The id is then decoded, so a%31 finds a1, while a%2F1
    // finds nothing. Not found means the storage part was recognised but gave no entry; path not
    // found means that part is absent or spelled otherwise, letter case included.
    const struct {
        const char16_t* address;
        std::int32_t kind;  // 0: found
    } cases[] = {
        {u"qorib/tempstorage/a1", 0},
        {u"/qorib/tempstorage/a1", 0},
        {u"/qorib/tempstorage/a1?targetFileName=x&base64=true", 0},
        {u"/pub/demo/qorib/tempstorage/a1?x=1", 0},
        {u"http://localhost:8080/pub/qorib/tempstorage/a1", 0},
        {u"qorib/tempstorage/a1&name=x&other=y", 0},
        {u"/qorib/tempstorage/a%31", 0},
        {u"/qorib/tempstorage/a1#fragment", 0},
        {u"/qorib/tempstorage/a2", core::kFileErrorNotFound},
        {u"/qorib/tempstorage/a1/", core::kFileErrorNotFound},
        {u"/qorib/tempstorage/a1/more", core::kFileErrorNotFound},
        {u"/qorib/tempstorage/a%2F1", core::kFileErrorNotFound},
        {u"/qorib/tempstorage", core::kFileErrorNotFound},
        {u"/qorib/TempStorage/a1", core::kFileErrorPathNotFound},
        {u"/qorib/files/a1", core::kFileErrorPathNotFound},
        {u"/tempstorage/a1", core::kFileErrorPathNotFound},
        {u"a1", core::kFileErrorPathNotFound},
        {u"", core::kFileErrorPathNotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.address), c.kind) << WString(c.address).toUtf8();
}

TEST_F(TempStorageTest, InfoBaseFilesAreOpenedByTheirDecodedSegments) {
    InfoBaseFiles context(connection.get());
    host::InfoBaseFile file;
    file.name = u"a b.png";
    file.mimeType = u"image/png";
    file.disposition = "inline";
    file.entityTag = u"tag";
    file.bytes = "picture";
    // The segments must arrive split and decoded, with the section name apart from them. Two calls
    // are expected: one from the download and one from getFiles further down.
    EXPECT_CALL(context, openInfoBaseFile(std::u16string_view(u"data"),
                                          ElementsAre(u"Products", u"Pictures", u"a b.png"), _))
        .Times(2)
        .WillRepeatedly([&](auto, auto&, host::InfoBaseFile& out) {
            out = file;
            return true;
        });
    // Once expectations are set, a call that matches none of them fails the test. That is what
    // proves the malformed addresses in the last loop are refused before the infobase is asked.
    EXPECT_CALL(context, openInfoBaseFile(std::u16string_view(u"formpict"), ElementsAre(u"Form", u"Logo"), _))
        .WillOnce(Return(false));
    host::FileDownloadInfo info;
    // The publication path before the section and the query after the name are both dropped, and
    // %20 becomes the space in the expected name.
    EXPECT_EQ(download(u"/pub/qorib/data/Products/Pictures/a%20b.png?rnd=5", &info, &context), "picture");
    EXPECT_EQ(info.fileName, u"a b.png");
    EXPECT_EQ(info.mimeType, u"image/png");
    EXPECT_EQ(info.disposition, "inline");
    EXPECT_EQ(info.entityTag, u"tag");
    ComPtr<core::IUnknown> files;
    storage->getFiles(files, &context, u"qorib/data/Products/Pictures/a%20b.png", 0);
    ASSERT_TRUE(core::query<core::IBinaryDataValue>(files.get()));
    EXPECT_EQ(core::read_all(core::query<core::IBinaryDataValue>(files.get())->getStream().get()), "picture");

    EXPECT_EQ(refusal(u"/qorib/formpict/Form/Logo", &context), core::kFileErrorNotFound) << "the infobase has none";
    // Segments that are no names never reach the infobase.
    for (const char16_t* address : {u"/qorib/help/../secret", u"/qorib/help/%2E%2E/secret", u"/qorib/data/a/./b",
                                    u"/qorib/data/a%2Fb/c", u"/qorib/data/a%5Cb", u"/qorib/metadata/a//b",
                                    u"/qorib/metadata/a%00b", u"/qorib/data", u"/qorib/data/"})
        EXPECT_EQ(refusal(address, &context), core::kFileErrorNotFound) << WString(address).toUtf8();
}

TEST_F(TempStorageTest, InfoBaseFileUrlsNameOwnerKindAndFile) {
    // Both helpers return a plain IUnknown pointer, so that the table can hold texts, numbers and
    // null in the same column.
    const auto text = [](const WString& value) { return ComPtr<core::IUnknown>(core::create_text_value(value).get()); };
    const auto number = [](std::int64_t value) {
        return ComPtr<core::IUnknown>(core::create_number_value(value).get());
    };
    // An address needs a text owner, a kind and a key, none of them empty. The key is a file name
    // or a whole number from zero up, and a number gets a "number" segment before it. Texts are
    // percent-encoded as UTF-8, so the slash in a/b becomes %2F and cannot split the segment.
    const struct {
        ComPtr<core::IUnknown> owner;
        const char16_t* kind;
        ComPtr<core::IUnknown> key;
        const char16_t* address;  // null: no address
    } cases[] = {
        {text(u"Products"), u"Pictures", text(u"logo.png"), u"qorib/data/Products/Pictures/logo.png"},
        {text(u"Товары"), u"a/b", text(u"x y&z.png"),
         u"qorib/data/%D0%A2%D0%BE%D0%B2%D0%B0%D1%80%D1%8B/a%2Fb/x%20y%26z.png"},
        {text(u"Products"), u"Pictures", number(3), u"qorib/data/Products/Pictures/number/3"},
        {text(u"Products"), u"Pictures", number(0), u"qorib/data/Products/Pictures/number/0"},
        {text(u"Products"), u"Pictures", number(-1), nullptr},
        {text(u"Products"), u"Pictures", ComPtr<core::IUnknown>(core::create_number_value(core::Numeric::fromString(u"1.5")).get()), nullptr},
        {text(u"Products"), u"Pictures", text(u""), nullptr},
        {text(u"Products"), u"Pictures", nullptr, nullptr},
        {text(u"Products"), u"", text(u"logo.png"), nullptr},
        {text(u""), u"Pictures", text(u"logo.png"), nullptr},
        {number(5), u"Pictures", text(u"logo.png"), nullptr},
        {nullptr, u"Pictures", text(u"logo.png"), nullptr},
    };
    for (const auto& c : cases) {
        // Starts with a marker text, so the check below can show that a refused case leaves the
        // caller's address alone.
        WString address = u"unchanged";
        const bool found = storage->getInfoBaseFileUrl(c.owner.get(), c.kind, c.key.get(), address);
        EXPECT_EQ(found, c.address != nullptr) << WString(c.kind).toUtf8();
        EXPECT_EQ(address, c.address ? WString(c.address) : WString(u"unchanged"));
    }
    WString address;
    EXPECT_TRUE(storage->getInfoBaseFileUrlByNumber(text(u"P").get(), u"K", core::Numeric(12), address));
    EXPECT_EQ(address, u"qorib/data/P/K/number/12");
}

TEST_F(TempStorageTest, TheBinaryDataServicePutsTheValueForTheSeance) {
    auto* service = process.queryService<host::IBinaryDataService>();
    ASSERT_TRUE(service);
    WString address;
    ASSERT_TRUE(service->store(connection.get(), address, core::create_UUID(),
                               core::create_binary_data_value("archive").get()));
    EXPECT_TRUE(address.startsWith(host::kTempStorageAddressPrefix)) << address.toUtf8();
    EXPECT_EQ(valueBytes(address), "archive");
    WString untouched = u"kept";
    // The fresh connection has no seance. Here the service reports that by returning false, where
    // putValue throws, and it must leave the address as it was.
    EXPECT_FALSE(service->store(connect().get(), untouched, core::create_UUID(),
                                core::create_binary_data_value("x").get()))
        << "no seance";
    EXPECT_EQ(untouched, u"kept");
}

TEST_F(TempStorageTest, ValuesAreFilesRemovedWithTheService) {
    put({}, "one");
    put({}, "two");
    EXPECT_EQ(storedFileNames().size(), 2u);
    {
        // The second process lives only in this block; its destruction at the closing brace is
        // what the last check relies on.
        host::HostProcess another;
        another.registerPlatformServices();
        WString address;
        // Uses the first process's connection and so the same seance, which shows that the cleanup
        // goes by the storage that wrote a file and not by the seance.
        another.queryService<host::ITempStorageService>()->putValue(connection.get(), address, core::create_UUID(),
                                                                    core::create_binary_data_value("x").get(), u"");
        // Both storages write to the same directory: two files from the first and one from the
        // second.
        EXPECT_EQ(storedFileNames().size(), 3u);
    }
    EXPECT_EQ(storedFileNames().size(), 2u) << "the files of a process go with its storage";
}

TEST_F(TempStorageTest, AStorageThatCannotWriteRaisesTempStorageException) {
    // Set before the new process is created, so its storage works with this directory whenever it
    // reads the setting. The test creates neither "missing" nor "tmp".
    core::set_temp_directory((directory.path() / "missing" / "tmp").string());
    host::HostProcess fresh;
    fresh.registerPlatformServices();
    WString address;
    // Only the put may throw: an exception while the services are registered above would fail the
    // test.
    EXPECT_THROW(fresh.queryService<host::ITempStorageService>()->putValue(
                     connection.get(), address, core::create_UUID(), core::create_binary_data_value("x").get(), u""),
                 host::TempStorageException);
}

TEST_F(TempStorageTest, TheStorageKnowsNoPresentationOfATextItHasNotStored) {
    const WString address = put({}, "bytes");
    // Tries the address of a stored value, an ordinary text and an empty text. A stored value
    // alone does not give its address a presentation.
    for (const WString& text : {address, WString(u"Sales"), WString()}) {
        host::AddressPresentation presentation;
        presentation.first = u"kept";
        EXPECT_FALSE(storage->lookupPresentation(text, presentation)) << text.toUtf8();
        EXPECT_EQ(presentation.first, u"kept");
    }
}

TEST_F(TempStorageTest, TheUploadLimitIsThePublicationsOnceSet) {
    auto* limit = process.queryService<host::IUploadLimitService>();
    ASSERT_TRUE(limit);
    // Has to be checked before the setter runs, since the default applies only until a limit is
    // set.
    EXPECT_EQ(limit->getUploadLimit(), host::IUploadLimitService::kDefaultLimit);
    limit->setUploadLimit(1024);
    EXPECT_EQ(limit->getUploadLimit(), 1024u);
}

TEST_F(TempStorageTest, ValuesAreRemovedByKeyAndAnswerTheirMarkOnlyToTheirOwnSeance) {
    const Guid key = core::create_UUID();
    // The id in the address is the text form of the key. The call below passes a null GUID as its
    // own key argument, so removeById can find the entry only through this id.
    WString address = u"qorib/tempstorage/" + core::to_string(key);
    const ComPtr<core::IUnknown> value(core::create_binary_data_value("<p>page</p>").get());
    storage->putMarkedValue(connection.get(), address, core::kNullGuid, value.get(), u"text/html", u"page");
    const WString plain = put(u"qorib/tempstorage/plain", "uploaded");
    const ComPtr<FileInfoBaseConnection> other = otherSeance();

    EXPECT_TRUE(storage->hasMark(connection.get(), address, u"page"));
    EXPECT_FALSE(storage->hasMark(connection.get(), address, u"other"));
    // An empty mark matches neither the entry marked "page" nor, on the next line, the one put
    // without a mark, so it cannot be used to ask whether an entry is unmarked.
    EXPECT_FALSE(storage->hasMark(connection.get(), address, u""));
    EXPECT_FALSE(storage->hasMark(connection.get(), plain, u""));
    EXPECT_FALSE(storage->hasMark(other.get(), address, u"page"));

    // Comes before the owner's removal on purpose: the value must still be readable afterwards,
    // which the next line checks.
    EXPECT_FALSE(storage->removeById(other.get(), key)) << "another seance's key removes nothing";
    EXPECT_EQ(valueBytes(address), "<p>page</p>");
    EXPECT_TRUE(storage->removeById(connection.get(), key));
    EXPECT_FALSE(storage->removeById(connection.get(), key));
    EXPECT_FALSE(storage->hasMark(connection.get(), address, u"page"));
    // Removal by key must leave the seance's other entries in place.
    EXPECT_EQ(valueBytes(plain), "uploaded");
}

}  // namespace
}  // namespace backend_test
