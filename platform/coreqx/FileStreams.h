// File streams of the platform library that its own units share.
#pragma once
#include <string>

#include "core/Streams.h"

namespace core {

// A read-only stream over an existing regular file; getUrl answers `url`
// (the file:// URL of the path when empty). Raises core::Exception when the
// file cannot be opened or is no regular file.
ComPtr<IRandomAccessStream> open_read_only_file(const std::string& path, const WString& url);

// The file:// URL of a path, each segment percent-encoded.
WString file_url_of_path(const std::string& path);

}  // namespace core
