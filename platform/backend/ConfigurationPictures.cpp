/*
 * Serves the pictures of a configuration by composite id, from the bytes its description holds.
 * Both lookups search the configuration's list, wrap the bytes found in a new memory stream and
 * create a picture object from it on each call, with nothing cached. The collection shares
 * ownership of the configuration, which must not be null because it is used without a test.
 */
#include "ConfigurationPictures.h"

#include "coreqx/Counted.h"

namespace backend {

namespace {

class ConfigurationPictures final : public core::Counted<host::IPictureCollection> {
public:
    explicit ConfigurationPictures(std::shared_ptr<const ApplicationConfiguration> configuration)
        : configuration_(std::move(configuration)) {}

    bool findItem(const host::CompositeID& id, host::PictureCollectionItem& item) override {
        const host::PictureDescription* picture = find(id);
        if (!picture) return false;
        item.name = picture->name;
        item.synonym = picture->name;
        item.uuid = picture->id;
        // The format is not in the description, so a picture object is created just to ask for it.
        item.format = core::create_qel_picture_direct(stream(*picture).get())->getFormat();
        item.size = static_cast<std::int64_t>(picture->file.bytes.size());
        return true;
    }
    void getPicture(const host::CompositeID& id, core::QelPicture& result) override {
        const host::PictureDescription* picture = find(id);
        // An unknown id gives a default-constructed picture, not an error.
        result = picture ? core::QelPicture(core::QelPicture::kObject,
                                            core::create_qel_picture_direct(stream(*picture).get()))
                         : core::QelPicture();
    }
    void listItems(std::vector<host::CompositeID>& ids) override {
        ids.clear();
        for (const host::PictureDescription& picture : configuration_->pictures) {
            host::CompositeID id;
            id.type = picture.type;
            id.objectId = picture.id;
            ids.push_back(std::move(id));
        }
    }

private:
    const host::PictureDescription* find(const host::CompositeID& id) const {
        // Type and id must both match; the pointer returned leads into the configuration and is
        // valid while the collection holds it.
        for (const host::PictureDescription& picture : configuration_->pictures)
            if (picture.type == id.type && picture.id == id.objectId) return &picture;
        return nullptr;
    }
    static core::ComPtr<core::IUnknown> stream(const host::PictureDescription& picture) {
        auto stream = core::create_memory_stream();
        core::write_all(stream.get(), picture.file.bytes);
        // Writing leaves the position at the end, so without this a reader would find no bytes.
        stream->seek(0);
        return core::ComPtr<core::IUnknown>(stream.get());
    }

    std::shared_ptr<const ApplicationConfiguration> configuration_;
};

}  // namespace

core::ComPtr<host::IPictureCollection> createConfigurationPictures(
    std::shared_ptr<const ApplicationConfiguration> configuration) {
    return core::makeObject<ConfigurationPictures, host::IPictureCollection>(std::move(configuration));
}

}  // namespace backend
