// The picture collection of a file infobase's configuration: the pictures
// of its member "pictures" by composite id, their bytes read with the
// description.
#pragma once
#include <memory>

#include "ApplicationConfigurationReader.h"
#include "host/Pictures.h"

namespace backend {

core::ComPtr<host::IPictureCollection> createConfigurationPictures(
    std::shared_ptr<const ApplicationConfiguration> configuration);

}  // namespace backend
