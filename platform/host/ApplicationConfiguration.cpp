// The stamp of a configuration's types, and the configuration of an infobase
// without description.
#include "host/ApplicationConfiguration.h"

#include <algorithm>

#include "coreqx/EvpDigest.h"

namespace host {

// Hashes a canonical text with SHA-256 and keeps the first 16 of the 32 bytes as the stamp; the
// shared empty configuration is stamped the same way, from the text "[]".
std::array<std::uint8_t, 16> ApplicationConfiguration::digestOfTypes(std::string_view canonicalText) {
    core::EvpDigest digest(EVP_sha256());
    digest.add(canonicalText.data(), canonicalText.size());
    const std::array<std::uint8_t, 32> full = digest.value<32>();
    std::array<std::uint8_t, 16> result{};
    std::copy_n(full.begin(), result.size(), result.begin());
    return result;
}

std::shared_ptr<const ApplicationConfiguration> ApplicationConfiguration::empty() {
    // Built once, on the first call, under C++'s thread-safe static initialization; later calls
    // share this object.
    static const std::shared_ptr<const ApplicationConfiguration> instance = [] {
        auto made = std::make_shared<ApplicationConfiguration>();
        made->typesDigest = digestOfTypes("[]");
        return made;
    }();
    return instance;
}

}  // namespace host
