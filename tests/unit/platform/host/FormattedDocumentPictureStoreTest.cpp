// The store of formatted-document pictures: a picture goes into the
// temporary storage of the current seance, and the address it answers
// gives the picture's data back; a picture without data is refused.
#include "PlatformServices.h"
#include "StoreFixture.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/ManagedForms.h"
#include "host/Services.h"

namespace backend_test {
namespace {

using core::WString;

// The eight-byte PNG signature followed by plain text. The bytes are expected back unchanged, so
// the body need not decode as an image.
const std::string kPngData = std::string("\x89PNG\r\n\x1a\n", 8) + "picture body";

class FormattedDocumentPictureStoreTest : public StoreTest {
protected:
    // The seance is attached before the connection becomes the current one, because putPicture
    // takes no connection and has to find the temporary storage through the environment.
    FormattedDocumentPictureStoreTest() {
        connection->attachSeance(connection->createSeance(u"ThinClient"), true, 0);
        environment = process.queryService<host::IRuntimeEnvironment>();
        environment->setCurrentConnection(connection.get());
        store = process.createObject<host::IFormattedDocumentPictureStore>(host::IFormattedDocumentPictureStore::clsid);
    }
    // Runs before the StoreTest base is destroyed, so the environment does not keep a raw pointer
    // to a connection that is going away.
    ~FormattedDocumentPictureStoreTest() override { environment->setCurrentConnection(nullptr); }

    host::IRuntimeEnvironment* environment = nullptr;
    ComPtr<host::IFormattedDocumentPictureStore> store;
};

TEST_F(FormattedDocumentPictureStoreTest, ThePictureIsFoundAtTheAddressItAnswers) {
    ASSERT_TRUE(store);
    const auto data = core::create_binary_data_value(kPngData);
    const core::QelPicture picture(core::QelPicture::kObject, core::create_qel_picture_direct(data.get()));
    WString url;
    store->putPicture(core::create_UUID(), 3, picture, url, core::kNullGuid);
    ASSERT_FALSE(url.isEmpty());

    // The data is read through the temporary storage service and not through the store, which
    // shows that the address means something outside the store that gave it.
    ComPtr<core::IUnknown> stored;
    process.queryService<host::ITempStorageService>()->getFiles(stored, connection.get(), url, 0);
    const auto binary = core::query<core::IBinaryDataValue>(stored.get());
    ASSERT_TRUE(binary);
    EXPECT_EQ(core::read_all(binary->getStream().get()), kPngData);

    // The same picture is put again, so equal bytes must not be folded into one address.
    WString second;
    store->putPicture(core::create_UUID(), 4, picture, second, core::kNullGuid);
    EXPECT_NE(second, url) << "each picture has an address of its own";
}

TEST_F(FormattedDocumentPictureStoreTest, APictureWithoutDataIsRefused) {
    // The preset text shows that a refusal leaves the output address as it was.
    WString url = u"kept";
    EXPECT_THROW(store->putPicture(core::kNullGuid, 0, core::QelPicture(), url, core::kNullGuid), core::Exception);
    EXPECT_EQ(url, u"kept");
}

TEST_F(FormattedDocumentPictureStoreTest, WithoutACurrentInfoBaseThePictureIsRefused) {
    // Undoes the fixture's setup. The picture below has data, so the missing connection is the one
    // reason left for the refusal.
    environment->setCurrentConnection(nullptr);
    const auto data = core::create_binary_data_value(kPngData);
    const core::QelPicture picture(core::QelPicture::kObject, core::create_qel_picture_direct(data.get()));
    WString url;
    EXPECT_THROW(store->putPicture(core::kNullGuid, 0, picture, url, core::kNullGuid), core::Exception);
}

}  // namespace
}  // namespace backend_test
