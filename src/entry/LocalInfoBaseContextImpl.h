// The in-process infobase of a file-mode connection: runs the calls of the
// client protocol in a platform process of its own, opens the infobase
// connection lazily and tears both down when it is closed.
#pragma once
#include <cstdint>

#include "core/Process.h"
#include "core/Streams.h"
#include "entry/LocalInfoBaseContextFactory.h"

namespace zorvcore {

// A new local context of the factory with its id and connect string, over
// the data of the process made for it and its temporary-file host (or none).
core::ComPtr<ILocalInfoBaseContext> createLocalInfoBaseContext(core::ComPtr<LocalInfoBaseContextFactory> factory,
                                                               std::uint32_t id, const WString& connectString,
                                                               core::ComPtr<core::IProcessData> processData,
                                                               core::ComPtr<core::ITempFileHost> tempFileHost);

}  // namespace zorvcore
