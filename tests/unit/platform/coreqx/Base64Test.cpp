// Base64 of the platform library: the known vectors and the round trip.
#include <gtest/gtest.h>

#include "core/Base64.h"

TEST(CoreBase64, VectorsAndRoundTrip) {
    const std::pair<std::string, std::string> vectors[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\b", 3), "AP8I"}};
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(core::encode_base64(bytes), text);
        EXPECT_EQ(core::decode_base64(text), bytes);
    }
    EXPECT_EQ(core::encode_base64(""), "");
    EXPECT_FALSE(core::decode_base64("Zg="));
}
