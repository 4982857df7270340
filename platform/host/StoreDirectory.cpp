// A process's directory of stored files under the platform's temporary directory.
#include "StoreDirectory.h"

#include <cstdlib>

#include "PlatformServices.h"
#include "core/Exception.h"
#include "core/Streams.h"

namespace host {

StoreDirectory::~StoreDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path StoreDirectory::path() {
    std::lock_guard lock(mutex_);
    if (!path_.empty()) return path_;
    // mkdtemp makes the directory with mode 0700.
    std::string pattern = (std::filesystem::path(core::temp_directory()) / (name_ + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw core::Exception(substitute(platformText("IDS_STORE_DIRECTORY_FAILED", u"Cannot make a directory in %s"),
                                         {WString::fromUtf8(core::temp_directory())}));
    path_ = pattern;
    return path_;
}

}  // namespace host
