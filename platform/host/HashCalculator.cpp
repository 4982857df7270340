// The hash calculator: MD5 of bytes and texts (entity tags), through OpenSSL.
#include <string>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "coreqx/EvpDigest.h"

namespace host {

namespace {

class HashCalculator final : public core::Counted<IHashCalculator> {
public:
    HashCalculator() : digest_(EVP_md5()) {}

    void addBytes(const void* data, std::size_t size) override {
        digest_.add(data, size);
    }

    // The UTF-8 bytes of the text.
    void addText(const WString& text) override {
        const std::string bytes = text.toUtf8();
        addBytes(bytes.data(), bytes.size());
    }

    // Digest of everything added so far; more may be added afterwards.
    std::array<std::uint8_t, 16> getDigest() override { return digest_.value<16>(); }

private:
    core::EvpDigest digest_;
};

}  // namespace

core::Result createHashCalculator(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<HashCalculator>(outer, iid, out);
}


}  // namespace host
