// A picture as an object: the value that a picture opened from a file
// becomes. It takes pictures of its own data only when the data reads as a
// picture, and is kept in the temporary storage as the picture's bytes.
#include <mutex>

#include "PictureImages.h"
#include "PlatformServices.h"
#include "SchemeDocuments.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/Documents.h"

namespace host {

namespace {

constexpr std::u16string_view kPictureSetFormat = u"zip";

class PictureObject final : public core::Counted<IPictureObject, core::IStorableValue> {
public:
    // A picture of data whose header no decoder reads is refused: the
    // signature alone does not make a picture.
    void setPicture(const core::QelPicture& picture) override {
        if (picture.kind() == core::QelPicture::kObject) {
            if (!picture.object())
                throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "picture.object()");
            std::int32_t width = 0, height = 0;
            if (picture.object()->getFormat() != kPictureSetFormat &&
                !pingPictureSize(picture.object()->getData(), width, height))
                throw core::FileException(
                    platformText("IDS_PICTURE_OBJECT_NO_PICTURE", u"The data is no picture the platform reads"));
        }
        std::lock_guard lock(mutex_);
        picture_ = picture;
    }
    core::QelPicture getPicture() override {
        std::lock_guard lock(mutex_);
        return picture_;
    }

    std::string storageKind() override { return kPictureObjectKind; }
    // The picture's bytes; an empty object keeps nothing. A picture that is
    // a reference (to a URL or the picture collection) has no bytes to keep.
    core::NString serialize() override {
        const core::QelPicture picture = getPicture();
        if (picture.isEmpty()) return {};
        if (picture.kind() != core::QelPicture::kObject)
            throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__,
                                              "the picture holds data of its own");
        return picture.object()->getData();
    }

private:
    std::mutex mutex_;
    core::QelPicture picture_;
};

}  // namespace

core::Result createPictureObjectInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<PictureObject>(outer, iid, out);
}

ComPtr<core::IUnknown> readStoredPictureObject(std::string_view data) {
    const auto object = core::makeObject<PictureObject, IPictureObject>();
    if (!data.empty()) {
        const ComPtr<core::IBinaryDataValue> bytes = core::create_binary_data_value(data);
        object->setPicture(core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(bytes.get())));
    }
    return ComPtr<core::IUnknown>(object.get());
}

}  // namespace host
