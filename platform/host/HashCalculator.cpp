// The hash calculator: MD5 of bytes and texts (entity tags), through OpenSSL.
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "HostObject.h"
#include "PlatformServices.h"

namespace host {

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

class HashCalculator final : public HostObject<IHashCalculator> {
public:
    HashCalculator() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) throw std::bad_alloc();
    }

    void addBytes(const void* data, std::size_t size) override {
        if (size) EVP_DigestUpdate(context_.get(), data, size);
    }

    // The UTF-8 bytes of the text.
    void addText(const WString& text) override {
        const std::string bytes = text.toUtf8();
        addBytes(bytes.data(), bytes.size());
    }

    // Digest of everything added so far; more may be added afterwards.
    std::array<std::uint8_t, 16> getDigest() override {
        std::array<std::uint8_t, 16> digest{};
        DigestContext copy(EVP_MD_CTX_new());
        unsigned int length = 0;
        if (copy && EVP_MD_CTX_copy_ex(copy.get(), context_.get()) == 1)
            EVP_DigestFinal_ex(copy.get(), digest.data(), &length);
        return digest;
    }

private:
    DigestContext context_;
};

}  // namespace

core::Result createHashCalculator(core::IUnknown* outer, const Guid& iid, void** out) {
    return createInstanceOf<HashCalculator>(outer, iid, out);
}

WString digestToHex(const std::array<std::uint8_t, 16>& digest) {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    WString text;
    text.reserve(32);
    for (std::uint8_t b : digest) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

}  // namespace host
