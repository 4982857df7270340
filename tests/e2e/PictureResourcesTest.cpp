// The picture resources over HTTP in a Clerk's session: the configuration's
// pictures drawn to size within the size limit, pictures of the temporary
// storage converted and validated by entity tag, and the frames of an
// animation counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogo = "1_0b7e4f2a-5c31-4d8e-9a6f-3e2d1c0b9a81";
constexpr const char* kOwner = "6f1d2c3b-4a59-4e68-9d7c-8b0a1f2e3d4c";

std::string demoPicture(const std::string& name) {
    std::ifstream in(fs::path(ZORV_SOURCE_DIR) / "samples/demo/infobase/pictures" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The width and height a PNG's header gives; {0, 0} for no PNG.
std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto word = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

class PictureResourcesTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
    }
    Answer get(const std::string& target, std::vector<std::string> headers = {}) {
        return inSession(clerk_, "GET", target, std::move(headers));
    }
    void store(const std::string& id, const std::string& bytes) {
        const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + id +
                                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--XyZ--\r\n";
        const Answer put = inSession(clerk_, "POST", std::string("/qorib/files/") + kOwner + "/" + id,
                                     {"Content-Type: multipart/form-data; boundary=XyZ"}, body);
        ASSERT_EQ(put.status, 200) << put;
    }
    std::string clerk_;
};

TEST_F(PictureResourcesTest, CollectionPicturesAreDrawnToSizeWithinTheLimit) {
    const Answer scaled = get(std::string("/qorib/pictureCollection/picture/") + kLogo + "?w=100&h=50");
    ASSERT_EQ(scaled.status, 200) << scaled;
    EXPECT_EQ(scaled.header("Content-Type"), "image/png");
    EXPECT_EQ(scaled.header("Cache-Control"), "private, max-age=31536000");
    EXPECT_EQ(pngSize(scaled.body), std::make_pair(100u, 50u));

    for (const char* size : {"w=1001&h=1000", "w=65536&h=65536"}) {
        const Answer refused = get(std::string("/qorib/pictureCollection/picture/") + kLogo + "?" + size);
        EXPECT_EQ(refused.status, 500) << size;
        EXPECT_EQ(refused.header("zorv-error-code"), "-13") << size;
    }
    EXPECT_EQ(get(std::string("/qorib/pictureCollection/picture/") + kLogo + "?w=1000000&h=-1").status, 400);

    const Answer unknown = get("/qorib/pictureCollection/item/1:9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a");
    EXPECT_EQ(unknown.status, 406);
    EXPECT_TRUE(unknown.body.empty()) << unknown;
    EXPECT_EQ(get("/qorib/pictureCollection").status, 404);
    EXPECT_EQ(inSession(clerk_, "POST", std::string("/qorib/pictureCollection/picture/") + kLogo).status, 405);
}

TEST_F(PictureResourcesTest, StoredPicturesAreConvertedAndTheirFramesCounted) {
    store("j1", demoPicture("photo.jpg"));
    const Answer converted = get("/qorib/convertPicture?url=qorib%2Ftempstorage%2Fj1");
    ASSERT_EQ(converted.status, 200) << converted;
    EXPECT_EQ(converted.header("Content-Type"), "image/png");
    EXPECT_EQ(pngSize(converted.body), std::make_pair(40u, 30u));
    const std::string entityTag = converted.header("ETag");
    ASSERT_FALSE(entityTag.empty()) << converted;

    const Answer stored = get("/qorib/convertPicture?url=qorib%2Ftempstorage%2Fj1&t=false");
    EXPECT_EQ(stored.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(stored.body, demoPicture("photo.jpg"));

    const Answer unchanged = get("/qorib/convertPicture?url=qorib%2Ftempstorage%2Fj1", {"If-None-Match: " + entityTag});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_TRUE(unchanged.body.empty());

    store("g1", demoPicture("spinner.gif"));
    store("p1", demoPicture("logo.png"));
    const Answer animated = get("/qorib/getPictureFrameCount?url=qorib%2Ftempstorage%2Fg1");
    ASSERT_EQ(animated.status, 200) << animated;
    EXPECT_NE(animated.body.find("PictureFrameCountResponse"), std::string::npos) << animated.body;
    EXPECT_NE(animated.body.find(">3<"), std::string::npos) << animated.body;
    const Answer still = get("/qorib/getPictureFrameCount?url=qorib%2Ftempstorage%2Fp1");
    EXPECT_NE(still.body.find(">0<"), std::string::npos) << still.body;
}

}  // namespace
