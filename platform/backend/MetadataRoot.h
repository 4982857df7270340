// The metadata of a file infobase's configuration as one object
// (IInfoBaseContext::getMetadataRoot), which the metadata views know. Its
// key (host::IMetadataKey) is the configuration's rights subject, the
// subject of the rights that hold for the configuration as a whole.
#pragma once
#include <memory>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"
#include "host/Documents.h"

namespace backend {

// The configuration's rights subject (IConfigurationObject::getRightsSubject):
// one object of the process, the same for every configuration object.
core::ComPtr<core::IUnknown> configurationRightsSubject();

class MetadataRoot final : public core::Counted<host::IMetadataKey> {
public:
    explicit MetadataRoot(std::shared_ptr<const ApplicationConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    const std::shared_ptr<const ApplicationConfiguration>& configuration() const { return configuration_; }
    core::ComPtr<core::IUnknown> getKey() override { return configurationRightsSubject(); }

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
};

}  // namespace backend
