// The platform's external data processors and reports: the manager that
// connects them for a seance (ExternalObjectManager.cpp) and the texts of
// its failures (ExternalObjectTextService.cpp).
#pragma once
#include <cstddef>

#include "core/Component.h"
#include "host/Documents.h"

namespace host {

// The largest external-object file the manager reads (bytes), and the most
// objects one seance keeps connected.
inline constexpr std::size_t kMaxExternalObjectFileSize = 1024 * 1024;
inline constexpr std::size_t kMaxExternalObjectsPerSeance = 100;

// The text service's code of a refused connection.
inline constexpr std::int32_t kExternalObjectNotConnected = 1;

ComPtr<IExternalObjectManager> createExternalObjectManager();
core::Result createExternalObjectTextService(core::IUnknown* outer, const Guid& iid, void** out);

}  // namespace host
