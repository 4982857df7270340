// The SHA-256 digest that pool keys carry in place of credentials: the
// digest object gives it beside its SHA-1 of the same texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "HostProcess.h"
#include "host/RequestServices.h"

namespace {

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

TEST(PoolKeyDigest, Sha256OfTheTextsBesideTheirSha1) {
    host::HostProcess process;
    process.registerPlatformServices();
    auto digest = process.createObject<host::IDigest>(host::IDigest::clsid);
    ASSERT_NE(digest, nullptr);
    digest->addText(u"a");
    digest->addText(u"bc");
    std::array<std::uint8_t, 32> sha256{};
    ASSERT_TRUE(digest->getSha256Digest(sha256));
    EXPECT_EQ(hex(sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(digest->getDigest()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
