// The metadata of a file infobase's configuration as one object
// (IInfoBaseContext::getMetadataRoot), which the metadata views know.
#pragma once
#include <memory>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"

namespace backend {

class MetadataRoot final : public core::Counted<core::IUnknown> {
public:
    explicit MetadataRoot(std::shared_ptr<const ApplicationConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    const std::shared_ptr<const ApplicationConfiguration>& configuration() const { return configuration_; }

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
};

}  // namespace backend
