// What a file infobase connection tells the application information of a
// login: the seance's locale, the configuration's metadata (its texts from
// the configuration description, its compatibility value and the stamp of
// its types) and the infobase's version stamp.
#include <cstring>

#include "FileInfoBaseConnection.h"
#include "FileInfoBaseUsers.h"
#include "coreqx/PlatformTexts.h"
#include "host/ApplicationInfo.h"

namespace backend {

namespace {

// The configuration's title: its synonym, else its name, as the English text.
class ConfigurationTitle final : public core::Counted<host::ILocalText> {
public:
    explicit ConfigurationTitle(const ApplicationConfiguration& configuration)
        : text_{{u"en", configuration.synonym.empty() ? configuration.name : configuration.synonym}} {}
    core::LocalWString getLocalText() override { return text_; }

private:
    core::LocalWString text_;
};

// The description of the infobase's configuration. A file infobase has no
// configuration mode, values or parts of its own: those stay the defaults.
class ConfigurationDescription final : public core::Counted<host::ICompatibilityHolder> {
public:
    ConfigurationDescription(std::shared_ptr<const ApplicationConfiguration> configuration, std::uint32_t compatibility)
        : configuration_(std::move(configuration)), compatibility_(compatibility) {}

    std::uint32_t getCompatibility() override { return compatibility_; }
    ComPtr<core::IUnknown> getTitle() override {
        if (configuration_->name.empty() && configuration_->synonym.empty()) return nullptr;
        return ComPtr<core::IUnknown>(core::makeObject<ConfigurationTitle, host::ILocalText>(*configuration_).get());
    }

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
    std::uint32_t compatibility_;
};

// The metadata of a file infobase: one configuration, whose stamp is the
// digest of its types and the stored configuration version.
class MetadataService final : public core::Counted<host::IMetadataService> {
public:
    MetadataService(std::shared_ptr<FileInfoBase> infoBase, std::uint32_t compatibility)
        : infoBase_(std::move(infoBase)), compatibility_(compatibility) {}

    ComPtr<host::ICompatibilityHolder> getConfigurationDescription(host::IConfigurationObject*) override {
        return core::makeObject<ConfigurationDescription, host::ICompatibilityHolder>(
            infoBase_->applicationConfiguration(), compatibility_);
    }
    host::StampValue getValue() override {
        host::StampValue value;
        value.bytes = infoBase_->applicationConfiguration()->typesDigest;
        value.word = infoBase_->configurationVersionCode();
        return value;
    }

private:
    std::shared_ptr<FileInfoBase> infoBase_;
    std::uint32_t compatibility_;
};

class ConfigurationManager final : public core::Counted<host::IConfigurationManager, host::IVersionStampSource> {
public:
    ConfigurationManager(std::shared_ptr<FileInfoBase> infoBase, const Guid& infoBaseId)
        : infoBase_(std::move(infoBase)), infoBaseId_(infoBaseId) {}

    host::ConfigurationVersion getVersion() override { return {infoBase_->configurationVersionCode(), 0}; }

    // A file infobase is stamped as a whole: every address gets the same stamp.
    host::VersionStamp getVersionStamp(const WString&) override {
        host::VersionStamp stamp{};
        std::memcpy(stamp.data(), infoBaseId_.bytes.data(), infoBaseId_.bytes.size());
        const std::uint32_t version = infoBase_->configurationVersionCode();
        std::memcpy(stamp.data() + infoBaseId_.bytes.size(), &version, sizeof version);
        return stamp;
    }

private:
    std::shared_ptr<FileInfoBase> infoBase_;
    Guid infoBaseId_;
};

}  // namespace

core::QelLocaleInfo FileInfoBaseConnection::getLocaleInfo() {
    core::QelLocaleInfo info;
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return info;
    auto select = database_.prepare("SELECT locale FROM seances WHERE id = ?");
    select.bindText(1, core::to_string(seance).toUtf8());
    if (!select.step() || select.columnIsNull(0)) return info;
    info.localeCode = WString::fromUtf8(select.columnText(0));
    // The week as the platform's locale formats describe it; unknown without them.
    auto* formats = core::queryService<host::ILocaleFormatService>();
    if (!info.localeCode.empty() && formats)
        info.firstDayOfWeek = formats->getWeekInfo(core::Locale(info.localeCode)).firstDayOfWeek;
    return info;
}

ComPtr<host::IMetadataService> FileInfoBaseConnection::getMetadataService() {
    return core::makeObject<MetadataService, host::IMetadataService>(infoBase_, storedCompatibility(database_));
}

ComPtr<host::IConfigurationManager> createConfigurationManager(std::shared_ptr<FileInfoBase> infoBase,
                                                               const Guid& infoBaseId) {
    return core::makeObject<ConfigurationManager, host::IConfigurationManager>(std::move(infoBase), infoBaseId);
}

}  // namespace backend
