// The digest of texts: SHA-1 and SHA-256 of their UTF-8 bytes, through OpenSSL.
#include <string>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "coreqx/EvpDigest.h"

namespace host {

namespace {

class Digest final : public core::Counted<IDigest> {
public:
    Digest() : digest_(EVP_sha1()), sha256_(EVP_sha256()) {}

    void addText(const WString& text) override {
        const std::string bytes = text.toUtf8();
        digest_.add(bytes.data(), bytes.size());
        sha256_.add(bytes.data(), bytes.size());
    }

    // Digest of everything added so far; more may be added afterwards.
    std::array<std::uint8_t, 20> getDigest() override { return digest_.value<20>(); }
    bool getSha256Digest(std::array<std::uint8_t, 32>& digest) override {
        digest = sha256_.value<32>();
        return true;
    }

private:
    core::EvpDigest digest_;
    core::EvpDigest sha256_;
};

}  // namespace

core::Result createDigest(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<Digest>(outer, iid, out);
}

}  // namespace host
