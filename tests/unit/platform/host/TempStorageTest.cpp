// The temporary storage of the process: values put for a seance come back
// for that seance only, under the address put gave, and nothing but an
// address of the storage's own form is looked up.
#include <filesystem>
#include <fstream>

#include "BackendFixture.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/CommandInterface.h"

namespace backend_test {
namespace {

namespace fs = std::filesystem;
using core::WString;

class TempStorageTest : public InfoBaseTest {
protected:
    TempStorageTest() : previousTemp_(core::temp_directory()) {
        // The storage makes its directory in the platform's temporary directory: the test's own.
        fs::create_directories(directory.path() / "tmp");
        core::set_temp_directory((directory.path() / "tmp").string());
        process.registerPlatformServices();
        storage = process.queryService<host::ITempStorageService>();
        seance = connection->createSeance(u"ThinClient");
        connection->attachSeance(seance, true, 0);
    }
    ~TempStorageTest() override { core::set_temp_directory(previousTemp_); }

    WString put(const Guid& key, std::string_view bytes, host::IInfoBaseContext* context = nullptr) {
        WString address;
        const auto value = core::create_binary_data_value(bytes);
        storage->putValue(context ? context : connection.get(), address, key, value.get(), u"image/png");
        return address;
    }
    std::string stored(const WString& address, host::IInfoBaseContext* context = nullptr) {
        ComPtr<core::IUnknown> value;
        storage->getFiles(value, context ? context : connection.get(), address, 0);
        const auto binary = core::query<core::IBinaryDataValue>(value.get());
        EXPECT_TRUE(binary);
        return binary ? core::read_all(binary->getStream().get()) : std::string();
    }
    // The description of the FileException that looking the address up raises.
    WString refusal(const WString& address) {
        try {
            stored(address);
        } catch (const core::FileException& e) {
            return e.description();
        }
        ADD_FAILURE() << "not refused: " << address.toUtf8();
        return {};
    }
    std::size_t storedFiles() const {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(directory.path() / "tmp"))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

    host::HostProcess process;
    host::ITempStorageService* storage = nullptr;
    Guid seance;

private:
    std::string previousTemp_;
};

TEST_F(TempStorageTest, AValueComesBackForItsSeanceUnderTheAddressPutGave) {
    const Guid key = core::create_UUID();
    const std::string bytes("\x89PNG\0 binary", 12);
    const WString address = put(key, bytes);
    EXPECT_EQ(address, u"temp/" + core::to_string(key));
    EXPECT_EQ(stored(address), bytes);
    EXPECT_EQ(stored(address), bytes) << "a value can be fetched again";

    // Another connection of the same seance finds it too.
    const ComPtr<FileInfoBaseConnection> other = connect();
    other->attachSeance(seance, true, 0);
    EXPECT_EQ(stored(address, other.get()), bytes);

    // Put again under the same key, the value is replaced.
    EXPECT_EQ(put(key, "second"), address);
    EXPECT_EQ(stored(address), "second");
}

TEST_F(TempStorageTest, AnotherSeanceFindsNothingAndCannotTakeTheKey) {
    const Guid key = core::create_UUID();
    const WString address = put(key, "mine");
    const ComPtr<FileInfoBaseConnection> other = connect();
    other->attachSeance(other->createSeance(u"ThinClient"), true, 0);
    EXPECT_THROW(stored(address, other.get()), core::FileException);
    EXPECT_THROW(put(key, "theirs", other.get()), host::TempStorageException);
    EXPECT_EQ(stored(address), "mine");

    const ComPtr<FileInfoBaseConnection> detached = connect();
    EXPECT_THROW(stored(address, detached.get()), core::FileException) << "no seance, nothing stored";
    EXPECT_THROW(put(core::create_UUID(), "x", detached.get()), host::TempStorageException);
}

TEST_F(TempStorageTest, OnlyAddressesOfTheStoragesOwnFormAreLookedUp) {
    const Guid key = core::create_UUID();
    const WString address = put(key, "value");
    // A file planted beside the storage, which path-like addresses would name.
    const fs::path planted = directory.path() / "tmp" / "planted";
    std::ofstream(planted) << "secret";
    const std::string keyText = core::to_string(key).toUtf8();
    const std::string upper = core::to_string(key).toUpper().toUtf8();
    const std::string malformed[] = {
        "",
        "temp/",
        keyText,
        "temp/" + upper,
        "temp/{" + keyText + "}",
        "temp/" + keyText + "/",
        "temp/" + keyText + ".json",
        "temp/../planted",
        "temp/../../" + planted.filename().string(),
        planted.string(),
        "file://" + planted.string(),
        "/temp/" + keyText,
        "Temp/" + keyText,
    };
    for (const std::string& text : malformed) {
        const WString description = refusal(WString::fromUtf8(text));
        EXPECT_NE(description.find(u"not an address"), WString::npos) << text << ": " << description.toUtf8();
    }
    // A well-formed address of a key never put names nothing.
    const WString description = refusal(u"temp/" + core::to_string(core::create_UUID()));
    EXPECT_NE(description.find(u"Nothing"), WString::npos) << description.toUtf8();
}

TEST_F(TempStorageTest, ValuesAreFilesRemovedWithTheService) {
    put(core::create_UUID(), "one");
    put(core::create_UUID(), "two");
    EXPECT_EQ(storedFiles(), 4u) << "each value and its description";
    WString address;
    EXPECT_THROW(
        storage->putValue(connection.get(), address, core::create_UUID(), core::create_text_value(u"text").get(), u""),
        core::IllegalArgumentException);
    {
        host::HostProcess another;
        another.registerPlatformServices();
        another.queryService<host::ITempStorageService>()->putValue(connection.get(), address, core::create_UUID(),
                                                               core::create_binary_data_value("x").get(), u"");
        EXPECT_EQ(storedFiles(), 6u);
    }
    EXPECT_EQ(storedFiles(), 4u) << "the files of a process go with its storage";
}

TEST_F(TempStorageTest, AStorageThatCannotWriteRaisesTempStorageException) {
    core::set_temp_directory((directory.path() / "missing" / "tmp").string());
    host::HostProcess fresh;
    fresh.registerPlatformServices();
    WString address;
    EXPECT_THROW(fresh.queryService<host::ITempStorageService>()->putValue(connection.get(), address, core::create_UUID(),
                                                                      core::create_binary_data_value("x").get(), u""),
                 host::TempStorageException);
}

TEST_F(TempStorageTest, TheStorageKnowsNoPresentationOfATextItHasNotStored) {
    const WString address = put(core::create_UUID(), "bytes");
    for (const WString& text : {address, WString(u"Sales"), WString()}) {
        host::AddressPresentation presentation;
        presentation.first = u"kept";
        EXPECT_FALSE(storage->lookupPresentation(text, presentation)) << text.toUtf8();
        EXPECT_EQ(presentation.first, u"kept");
    }
}

}  // namespace
}  // namespace backend_test
