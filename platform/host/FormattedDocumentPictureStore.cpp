// The store of a formatted document's pictures: a picture goes into the
// temporary storage of the calling thread's seance, and the client finds
// it at the storage address.
#include "PlatformServices.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/ManagedForms.h"
#include "host/Services.h"

namespace host {

namespace {

class FormattedDocumentPictureStore final : public core::Counted<IFormattedDocumentPictureStore> {
public:
    // The picture's data under a new key of the current infobase context's
    // seance; `url` receives the address. A picture without data, or a
    // thread without infobase context, raises core::Exception; the storage's
    // own failures pass as they are.
    void putPicture(const Guid&, std::uint32_t, const core::QelPicture& picture, WString& url, const Guid&) override {
        const ComPtr<core::IQelPicture> object = picture.object();
        const NString data = object ? object->getData() : NString();
        if (data.empty())
            throw core::Exception(platformText("IDS_PICTURE_STORE_NO_DATA", u"The picture to store holds no data"));
        auto* environment = core::queryService<IRuntimeEnvironment>();
        const ComPtr<IInfoBaseContext> context = environment ? environment->getCurrentInfoBaseContext() : nullptr;
        if (!context)
            throw core::Exception(
                platformText("IDS_PICTURE_STORE_NO_CONTEXT", u"A picture is stored only within an infobase session"));
        auto* storage = core::queryService<ITempStorageService>();
        if (!storage)
            throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "temporary storage != nullptr");
        const ComPtr<core::IBinaryDataValue> value = core::create_binary_data_value(data);
        WString address;
        storage->putValue(context.get(), address, core::create_UUID(), value.get(), u"image/" + object->getFormat());
        url = address;
    }
};

}  // namespace

core::Result createFormattedDocumentPictureStore(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<FormattedDocumentPictureStore>(outer, iid, out);
}

}  // namespace host
