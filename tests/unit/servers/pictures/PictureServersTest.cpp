// The picture servers on the request road against a test's temporary
// storage, and the drawing parameters of renderPicture read back from the
// PNG it writes.
#include <cairo.h>

#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileServersFixture.h"
#include "NoInfoBaseRequestContext.h"
#include "servers/pictures/PictureRendering.h"
#include "servers/pictures/PontrelConvertPictureServerImpl.h"
#include "servers/pictures/PontrelPictureCollectionServerImpl.h"
#include "servers/pictures/PontrelPictureFrameCountServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// A PNG of the pixels (0xAARRGGBB, premultiplied), row by row.
std::string pngOf(int width, int height, const std::vector<std::uint32_t>& pixels) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
    auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = pixels[std::size_t(y * width + x)];
    cairo_surface_mark_dirty(surface.get());
    std::string png;
    cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* out, const unsigned char* bytes, unsigned int length) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(bytes), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

struct Drawn {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};
Drawn readPng(const std::string& png) {
    struct Source {
        const std::string& bytes;
        std::size_t at = 0;
    } source{png};
    Surface surface(cairo_image_surface_create_from_png_stream(
                        [](void* in, unsigned char* out, unsigned int length) {
                            auto* s = static_cast<Source*>(in);
                            if (s->bytes.size() - s->at < length) return CAIRO_STATUS_READ_ERROR;
                            std::memcpy(out, s->bytes.data() + s->at, length);
                            s->at += length;
                            return CAIRO_STATUS_SUCCESS;
                        },
                        &source),
                    cairo_surface_destroy);
    Drawn drawn;
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return drawn;
    drawn.width = cairo_image_surface_get_width(surface.get());
    drawn.height = cairo_image_surface_get_height(surface.get());
    const auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            drawn.pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x]);
    return drawn;
}

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kClear = 0;

class PictureServersTest : public FileServersFixture {
protected:
    void SetUp() override {
        FileServersFixture::SetUp();
        bindServer<PontrelConvertPictureServerImpl>(u"/qorib/convertPicture");
        bindServer<PontrelPictureFrameCountServerImpl>(u"/qorib/getPictureFrameCount");
        bindServer<PontrelPictureCollectionServerImpl>(u"/qorib/pictureCollection");
    }

    // renderPicture of a picture over the bytes with the query's parameters.
    std::string render(const std::string& bytes, std::string_view query, WString& mimeType) {
        const auto picture = core::create_qel_picture_direct(downloadBytes(bytes).get());
        core::ComPtr<core::IUnknown> file;
        renderPicture(file, core::QelPicture(core::QelPicture::kObject, picture), nullptr,
                      core::ParamMap::fromQuery(query), mimeType, false, WString());
        return core::read_all(core::query<core::IRandomAccessStream>(file.get()).get());
    }
};

TEST_F(PictureServersTest, EveryPictureServerAnswers406WithoutInfoBaseContext) {
    PontrelPictureCollectionServerImpl collection;
    PontrelConvertPictureServerImpl conversion;
    PontrelPictureFrameCountServerImpl frameCount;
    const struct {
        const char* name;
        zorv::IPontrelServer* server;
    } servers[] = {
        {"pictureCollection", &collection},
        {"convertPicture", &conversion},
        {"getPictureFrameCount", &frameCount},
    };
    for (const auto& [name, server] : servers) {
        NoInfoBaseRequestContext context;
        try {
            server->handleRequest(&context);
            ADD_FAILURE() << name << " answered without infobase context";
        } catch (const PontrelException& e) {
            EXPECT_EQ(e.getStatus(), PontrelException::kNotAcceptable) << name;
        }
    }
}

TEST_F(PictureServersTest, AFrameCountWhoseFetchFailsAfter200AnswersTheFileError) {
    ON_CALL(storage, getFile).WillByDefault([](auto&&...) -> ComPtr<core::IUnknown> {
        throw core::FileException(core::kFileErrorAccessDenied, u"qorib/tempstorage/x", u"not the caller's");
    });
    const Answer refused = get("/qorib/getPictureFrameCount?url=qorib%2Ftempstorage%2Fx");
    EXPECT_EQ(refused.status, 403u);
    EXPECT_EQ(refused.body.find("PictureFrameCountResponse"), std::string::npos) << refused.body;

    serveFile("no picture at all");
    EXPECT_NE(get("/qorib/getPictureFrameCount?url=qorib%2Ftempstorage%2Fx").status, 200u);
}

TEST_F(PictureServersTest, TheLastUrlIsConvertedAndAMatchingEntityTagAnswers304) {
    host::FileDownloadInfo info;
    info.entityTag = u"v1";
    info.mimeType = u"image/png";
    serveFile(pngOf(1, 1, {kRed}), info);
    EXPECT_CALL(storage, getFile(_, WString(u"qorib/tempstorage/b"), _, _, _, _, _, false, false)).Times(2);
    const Answer drawn = get("/qorib/convertPicture?url=qorib%2Ftempstorage%2Fa&url=qorib%2Ftempstorage%2Fb&w=2");
    EXPECT_EQ(drawn.status, 200u);
    EXPECT_EQ(readPng(drawn.body).width, 2);
    const Answer unchanged =
        get("/qorib/convertPicture?url=qorib%2Ftempstorage%2Fa&url=qorib%2Ftempstorage%2Fb&w=2",
            {{"If-None-Match", "\"v1\""}});
    EXPECT_EQ(unchanged.status, 304u);
    EXPECT_TRUE(unchanged.body.empty());
}

// Scale, colour and mirroring of a 2 x 1 picture: red on the left, clear on the right.
TEST_F(PictureServersTest, DrawingParametersScaleRecolourAndMirror) {
    const std::string picture = pngOf(2, 1, {kRed, kClear});
    const struct {
        const char* query;
        int width, height;
        std::uint32_t left, right;  // the first and last pixel of the first row
    } cases[] = {
        {"w=4&h=2", 4, 2, kRed, kClear},
        {"rtl=true", 2, 1, kClear, kRed},
        {"fg=00ff00", 2, 1, kGreen, kClear},
        {"fg=nocolour", 2, 1, kRed, kClear},
        {"w=4&rtl=1&fg=00FF00", 4, 1, kClear, kGreen},
    };
    for (const auto& c : cases) {
        WString mimeType;
        const Drawn drawn = readPng(render(picture, c.query, mimeType));
        EXPECT_EQ(mimeType, u"image/png") << c.query;
        ASSERT_EQ(drawn.width, c.width) << c.query;
        EXPECT_EQ(drawn.height, c.height) << c.query;
        EXPECT_EQ(drawn.pixels.front(), c.left) << c.query;
        EXPECT_EQ(drawn.pixels[std::size_t(drawn.width - 1)], c.right) << c.query;
    }
}

TEST_F(PictureServersTest, SizesBeyondTheLimitOrNotPositiveAreRefused) {
    const std::string picture = pngOf(2, 1, {kRed, kClear});
    const struct {
        const char* query;
        std::int32_t status;
    } cases[] = {
        {"w=1000&h=1000", 0},
        {"w=1001&h=1000", PontrelException::kTooLargePicture},
        {"w=65536&h=65536", PontrelException::kTooLargePicture},
        {"w=4294967296&h=1", PontrelException::kTooLargePicture},
        {"w=1000000&h=-1", PontrelException::kBadRequest},
        {"w=0", PontrelException::kBadRequest},
    };
    for (const auto& c : cases) {
        WString mimeType;
        try {
            render(picture, c.query, mimeType);
            EXPECT_EQ(c.status, 0) << c.query;
        } catch (const PontrelException& e) {
            EXPECT_EQ(e.getStatus(), c.status) << c.query;
        }
    }
}

TEST_F(PictureServersTest, StoredBytesAreSentAsTheyAreUnlessConverted) {
    WString mimeType = u"unchanged";
    const std::string png = pngOf(2, 1, {kRed, kClear});
    EXPECT_EQ(render(png, "", mimeType), png);
    EXPECT_EQ(mimeType, u"image/png");
    // A glyph outside the grid is the empty picture; the MIME type stays.
    mimeType = u"unchanged";
    EXPECT_TRUE(render(png, "glyphNum=4", mimeType).starts_with("GIF"));
    EXPECT_EQ(mimeType, u"unchanged");
}

TEST(PictureFormatMimeTypeTest, CodesAndTheIconFlag) {
    EXPECT_EQ(WString(pictureFormatMimeType(3, true)), u"image/x-icon");
    EXPECT_EQ(WString(pictureFormatMimeType(3, false)), u"application/octet-stream");
    EXPECT_EQ(WString(pictureFormatMimeType(11, false)), u"application/octet-stream");
    EXPECT_EQ(pictureFormatMimeType(12, false), nullptr);
}

}  // namespace
