// A running OpenSSL digest that can be read at any point and fed further.
#pragma once
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>

namespace core {

class EvpDigest {
public:
    explicit EvpDigest(const EVP_MD* algorithm) : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1) throw std::bad_alloc();
    }
    void add(const void* data, std::size_t size) {
        if (size) EVP_DigestUpdate(context_.get(), data, size);
    }
    // The digest of everything added so far; more may be added afterwards.
    template <std::size_t N>
    std::array<std::uint8_t, N> value() const {
        std::array<std::uint8_t, N> digest{};
        Context copy(EVP_MD_CTX_new());
        unsigned int length = 0;
        if (copy && EVP_MD_CTX_copy_ex(copy.get(), context_.get()) == 1) EVP_DigestFinal_ex(copy.get(), digest.data(), &length);
        return digest;
    }

private:
    struct Deleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    using Context = std::unique_ptr<EVP_MD_CTX, Deleter>;
    Context context_;
};

}  // namespace core
