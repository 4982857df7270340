// Files and pictures of the platform: opening by URL (file:// paths and the
// platform's qelres:// resources), binary values over files, picture
// objects recognised by their signatures, and the picture service's
// manifests of single images and zips.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "FileInfoBase.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "core/ResourceBundle.h"
#include "core/Streams.h"
#include "core/Value.h"
#include "host/Application.h"

namespace {

namespace fs = std::filesystem;
using core::ComPtr;
using core::WString;

// A PNG header of the size (enough for the readers; its checksums are zeros),
// and a GIF of 5 x 7; their SHA-1 digests are known.
std::string pngOf(std::uint32_t width, std::uint32_t height) {
    // The explicit length keeps the NUL bytes, which would otherwise end the literal. The 16 bytes
    // are the 8-byte signature, the IHDR length of 13 and the chunk's name.
    std::string data("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores sizes with the high byte first, so a width of 3 becomes 00 00 00 03.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<char>(v >> shift));
    // Bit depth 8 and colour type 6, three zero bytes and a zero checksum close IHDR; an empty
    // IEND chunk follows. With the 16 bytes before and the 8 of the sizes this makes 16 + 8 + 21 =
    // 45 bytes, the size the manifest test expects.
    data.append("\x08\x06\0\0\0\0\0\0\0\0\0\0\0IEND\xae\x42\x60\x82", 21);
    return data;
}
constexpr std::string_view kPng3x2Sha1 = "b5e22d9f1e804b21ae3feaec1b934f60a2233737";
// Width and height are little-endian 16-bit values at offsets 6 and 8. Three zero bytes and the
// trailer ';' complete the 14 bytes, again counted explicitly because of the NULs.
const std::string kGif5x7("GIF89a\x05\0\x07\0\0\0\0;", 14);
constexpr std::string_view kGifSha1 = "8ab019605ea97ef8733bf2333a3d6999e848e0c8";

// The CRC-32 that zip uses, computed bit by bit with the reflected polynomial. 0u - (crc & 1u) is
// all ones when the low bit is set and zero otherwise, so the polynomial is applied without a
// branch.
std::uint32_t crc32Of(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the lowest `bytes` bytes of the value, low byte first as zip requires: 0x0403 with 2
// bytes gives 03 04. Higher bytes are dropped silently, so the value has to fit.
void putLittle(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A zip whose members are stored without compression, in the given order.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& members) {
    // Both parts grow in one pass: the local headers with their data, and the central directory
    // that is put behind them once all members are known.
    std::string local, central;
    for (const auto& [name, data] : members) {
        // Taken before the header is appended, since the directory must point at the start of the
        // member's local header.
        const std::uint32_t offset = static_cast<std::uint32_t>(local.size());
        const std::uint32_t crc = crc32Of(data), size = static_cast<std::uint32_t>(data.size());
        putLittle(local, 0x04034b50, 4);
        for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) putLittle(local, v, 2);  // version, flags, method, time, date
        // Compressed and uncompressed size are equal because method 0 stores the data as it is.
        for (std::uint32_t v : {crc, size, size}) putLittle(local, v, 4);
        putLittle(local, static_cast<std::uint32_t>(name.size()), 2);
        putLittle(local, 0, 2);
        // The fixed part of the local header is 30 bytes, so a member's data starts 30 + name
        // length after its offset. DamagedZipsAreRefused relies on this to hit a byte of the data.
        local += name + data;
        putLittle(central, 0x02014b50, 4);
        for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) putLittle(central, v, 2);
        for (std::uint32_t v : {crc, size, size}) putLittle(central, v, 4);
        putLittle(central, static_cast<std::uint32_t>(name.size()), 2);
        for (int i = 0; i < 4; ++i) putLittle(central, 0, 2);  // extra, comment, disk, internal attributes
        putLittle(central, 0, 4);                              // external attributes
        putLittle(central, offset, 4);
        central += name;
    }
    std::string zip = local + central;
    // The end record is 22 bytes as its comment is empty. It gives the member count twice (for
    // this disk and in total), then the size of the directory and its offset, which equals the
    // length of the local part.
    putLittle(zip, 0x06054b50, 4);
    putLittle(zip, 0, 2);
    putLittle(zip, 0, 2);
    putLittle(zip, static_cast<std::uint32_t>(members.size()), 2);
    putLittle(zip, static_cast<std::uint32_t>(members.size()), 2);
    putLittle(zip, static_cast<std::uint32_t>(central.size()), 4);
    putLittle(zip, static_cast<std::uint32_t>(local.size()), 4);
    putLittle(zip, 0, 2);
    return zip;
}

// Reads the whole content from the start wherever the stream stands, and leaves its position
// moved. An object without a stream fails the test and yields an empty string; ASSERT_TRUE cannot
// be used here because it needs a function returning void.
std::string contentOf(core::IUnknown* file) {
    auto stream = core::query<core::IRandomAccessStream>(file);
    EXPECT_TRUE(stream);
    if (!stream) return {};
    stream->seek(0);
    return core::read_all(stream.get());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the first argument from being parsed as a function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The description of the FileException that `action` raises; fails the test
// when it raises nothing or something else.
WString fileExceptionOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const core::FileException& e) {
        // This handler has to stay before the one for std::exception, as handlers are tried in
        // order. An exception that is not a std::exception passes through to the test framework.
        return e.description();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a FileException: " << e.what();
        return {};
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

// Gives each test a folder of its own, named by a new UUID so that parallel runs do not collide.
// The folder and file names contain spaces so that URLs need %20 where paths do not.
class RuntimeFilesTest : public ::testing::Test {
protected:
    RuntimeFilesTest()
        : directory_(fs::path(core::temp_directory()) /
                     ("runtime-files-" + core::to_string(core::create_UUID()).toUtf8())) {
        fs::create_directories(directory_ / "sub dir");
        std::ofstream(directory_ / "sub dir" / "a file.txt", std::ios::binary) << "content";
    }
    ~RuntimeFilesTest() override {
        std::error_code ignored;
        // The overload with an error code reports failures without throwing, which matters in a
        // destructor. Symbolic links are removed themselves and not followed.
        fs::remove_all(directory_, ignored);
    }

    ComPtr<core::IUnknown> open(const WString& url) {
        return core::file_system()->openFile(core::URL(url), core::IFileSystem::kOpenRead);
    }
    // The URL of a path below the test's directory (whose own path needs no escapes).
    WString fileUrl(std::string_view below = {}) const {
        return u"file://" + WString::fromUtf8(directory_.string()) + WString::fromUtf8(below);
    }

    fs::path directory_;
};

TEST_F(RuntimeFilesTest, FilesOpenByFileUrlOrAbsolutePathAndAnswerTheUrlTheyWereOpenedBy) {
    const fs::path file = directory_ / "sub dir" / "a file.txt";
    const WString url = fileUrl("/sub%20dir/a%20file.txt");

    for (const WString& address :
         {url, WString::fromUtf8(file.string()), WString(u"file://localhost" + url.substr(7))}) {
        SCOPED_TRACE(address.toUtf8());
        const ComPtr<core::IUnknown> opened = open(address);
        EXPECT_EQ(contentOf(opened.get()), "content");
        // The address comes back exactly as it was given, so a plain path stays a plain path and
        // is not turned into a URL.
        EXPECT_EQ(core::query<core::IRandomAccessStream>(opened.get())->getUrl(), address);
    }
    // A stream opened directly gives the file:// URL of its path.
    EXPECT_EQ(core::open_file_stream(file.string(), false, false)->getUrl(), url);
    EXPECT_TRUE(core::create_memory_stream()->getUrl().empty());
}

TEST_F(RuntimeFilesTest, OpenedFilesAreReadOnly) {
    const ComPtr<core::IUnknown> opened = open(fileUrl("/sub%20dir/a%20file.txt"));
    auto stream = core::query<core::IRandomAccessStream>(opened.get());
    ASSERT_TRUE(stream);
    // The write has to raise rather than be ignored, and the file on disk must be unchanged
    // afterwards.
    EXPECT_THROW(stream->write("x", 1), core::Exception);
    EXPECT_EQ(readFile(directory_ / "sub dir" / "a file.txt"), "content");
}

TEST_F(RuntimeFilesTest, AddressesThatLeaveTheirFolderOrNameNoFileAreRefused) {
    const std::string root = directory_.string();
    // Several of these would reach an existing file if their dot segments were resolved; they are
    // refused for the segments themselves, also when those are escaped. The rest name a missing
    // file, a folder, another host, another scheme, a relative path, or a resource address without
    // a usable file part.
    const WString cases[] = {
        u"",
        WString::fromUtf8(root + "/sub dir/../sub dir/a file.txt"),
        WString::fromUtf8(root + "/./sub dir/a file.txt"),
        fileUrl("/sub%20dir/%2e%2e/sub%20dir/a%20file.txt"),  // ".." spelled with escapes
        fileUrl("/sub%20dir/missing.txt"),
        fileUrl("/sub%20dir"),  // a folder
        WString(u"file://otherhost" + fileUrl("/sub%20dir/a%20file.txt").substr(7)),
        u"sub dir/a file.txt",  // relative
        u"http://example.com/a.png",
        u"qelres://coreqx/../platform.bundle",
        u"qelres://../platform.bundle",
        u"qelres://coreqx/..",
        u"qelres://coreqx",
        u"qelres://coreqx/",
        u"qelres://coreqx/missing.zip",
        u"qelres://coreqx/check.zip/x",
    };
    for (const WString& address : cases) {
        SCOPED_TRACE(address.toUtf8());
        const WString description = fileExceptionOf([&] { open(address); });
        // The message has to quote the address as the caller wrote it, escapes included, so that a
        // failure can be traced to its source.
        EXPECT_NE(description.find(address), WString::npos) << description.toUtf8();
    }
}

TEST_F(RuntimeFilesTest, PlatformResourcesOpenFromThePicturesFolderAndNeverOutsideIt) {
    const ComPtr<core::IUnknown> check = open(u"qelres://coreqx/check.zip");
    EXPECT_EQ(contentOf(check.get()), readFile(fs::path(core::resource_directory()) / "pictures/coreqx/check.zip"));
    EXPECT_EQ(core::query<core::IRandomAccessStream>(check.get())->getUrl(), u"qelres://coreqx/check.zip");

    // A resource whose link leads out of the folder is refused.
    const std::string previous = core::resource_directory();
    fs::create_directories(directory_ / "resources/pictures/module");
    // Two ways out are tried: a link to a file, and below it a link in place of the module's
    // folder. Both targets exist, so the refusals cannot come from a missing file.
    fs::create_symlink(directory_ / "sub dir" / "a file.txt", directory_ / "resources/pictures/module/escape.png");
    fs::create_symlink(directory_ / "sub dir", directory_ / "resources/pictures/linked");
    std::ofstream(directory_ / "resources/pictures/module/inside.png") << "inside";
    core::set_resource_directory((directory_ / "resources").string());
    // Shows that the replaced directory works at all; without this the two refusals below would
    // prove nothing.
    EXPECT_EQ(contentOf(open(u"qelres://module/inside.png").get()), "inside");
    fileExceptionOf([&] { open(u"qelres://module/escape.png"); });
    fileExceptionOf([&] { open(u"qelres://linked/a file.txt"); });
    core::set_resource_directory(previous);
}

TEST_F(RuntimeFilesTest, BinaryValuesOfFilesCopyTheirWholeContent) {
    const auto stream = core::open_file_stream((directory_ / "sub dir" / "a file.txt").string(), false, false);
    // Any position but the start will do: a copy taken from here on would hold only "tent", 4
    // bytes instead of 7.
    stream->seek(3);
    const auto value = core::create_binary_data_val(stream.get());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 7u);
    EXPECT_EQ(core::read_all(value->getStream().get()), "content");
    EXPECT_EQ(stream->position(), 3u) << "the file keeps its position";

    fileExceptionOf([] { core::create_binary_data_val(nullptr); });
    const auto text = core::create_text_value(u"not a file");
    // An object that exists but has no file content is refused with the same exception type as
    // null.
    fileExceptionOf([&] { core::create_binary_data_val(text.get()); });
}

TEST(RuntimePictures, PicturesAreRecognisedByTheirSignatures) {
    // One stored image inside, though only the archive's own signature decides the format here.
    const std::string zip = storedZip({{"x1.png", pngOf(3, 2)}});
    struct Case {
        const char* name;
        std::string data;
        std::u16string_view format;  // empty: no picture
    } cases[] = {
        {"png", pngOf(3, 2), u"png"},
        {"gif", kGif5x7, u"gif"},
        {"jpeg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), u"jpeg"},
        {"zip", zip, u"zip"},
        {"garbage", "not a picture at all", u""},
        {"truncated png signature", pngOf(3, 2).substr(0, 5), u""},
        {"empty", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each content is offered in both forms a picture may come in, a binary value and a
        // stream, and both must give the same result.
        const ComPtr<core::IUnknown> holders[] = {
            ComPtr<core::IUnknown>(core::create_binary_data_value(c.data).get()),
            [&] {
                auto stream = core::create_memory_stream();
                core::write_all(stream.get(), c.data);  // left at its end: the picture is read from the start
                return ComPtr<core::IUnknown>(stream.get());
            }(),
        };
        for (const ComPtr<core::IUnknown>& holder : holders) {
            if (c.format.empty()) {
                // The helper itself fails the test if nothing, or something other than a
                // FileException, is raised.
                fileExceptionOf([&] { core::create_qel_picture_direct(holder.get()); });
                continue;
            }
            const ComPtr<core::IQelPicture> picture = core::create_qel_picture_direct(holder.get());
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->getFormat(), c.format);
            // The complete data is handed back, including the signature that was read to recognise
            // the format.
            EXPECT_EQ(picture->getData(), c.data);
        }
    }
    fileExceptionOf([] { core::create_qel_picture_direct(nullptr); });
    const auto text = core::create_text_value(u"text");
    fileExceptionOf([&] { core::create_qel_picture_direct(text.get()); });
}

class PictureManifestTest : public ::testing::Test {
protected:
    PictureManifestTest() {
        // Has to come before queryService, which can only find services already registered with
        // the process.
        process.registerPlatformServices();
        formats = process.queryService<host::IPictureService>()->getPictureFormatService();
    }

    host::PictureManifest manifestOf(const core::QelPicture& picture) {
        // Starts with a stale entry so that the tests notice if getManifest adds to the manifest
        // instead of replacing it. This holds for the empty picture too, whose manifest must come
        // back empty.
        host::PictureManifest manifest{{{u"left", u"over"}}};
        formats->getManifest(picture, manifest, 0);
        return manifest;
    }
    host::PictureManifest manifestOfData(const std::string& data) {
        return manifestOf(core::QelPicture(
            core::QelPicture::kObject, core::create_qel_picture_direct(core::create_binary_data_value(data).get())));
    }
    // Lets a test look up values by key and compare entries without regard to the order of their
    // pairs. If a key occurred twice, the first value would be kept.
    static std::map<WString, WString> asMap(const host::PictureManifestEntry& entry) {
        return std::map<WString, WString>(entry.begin(), entry.end());
    }

    // Declared before `formats` because members are destroyed in reverse order: the service is
    // released while its process still exists.
    host::HostProcess process;
    ComPtr<host::IPictureFormatService> formats;
};

TEST_F(PictureManifestTest, ASingleImageHasOneEntryWithItsSizesAndDigest) {
    using Entry = std::map<WString, WString>;
    EXPECT_EQ(manifestOfData(pngOf(3, 2)), (host::PictureManifest{{{u"format", u"png"},
                                                                   {u"width", u"3"},
                                                                   {u"height", u"2"},
                                                                   {u"size", u"45"},
                                                                   {u"sha1", WString::fromAscii(kPng3x2Sha1)}}}));
    const host::PictureManifest gif = manifestOfData(kGif5x7);
    ASSERT_EQ(gif.size(), 1u);
    EXPECT_EQ(asMap(gif[0]), (Entry{{u"format", u"gif"},
                                    {u"width", u"5"},
                                    {u"height", u"7"},
                                    {u"size", u"14"},
                                    {u"sha1", WString::fromAscii(kGifSha1)}}));
    EXPECT_TRUE(manifestOf(core::QelPicture()).empty()) << "an empty picture has an empty manifest";
}

TEST_F(PictureManifestTest, AZipHasOneEntryPerImageInItsOrder) {
    // x2 stands before x1 so that the order of the archive differs from the order of names. The
    // folder and the text lie between the images, so passing them over must not end the walk.
    const std::string zip =
        storedZip({{"x2.png", pngOf(6, 4)}, {"folder/", ""}, {"readme.txt", "text"}, {"x1.gif", kGif5x7}});
    const host::PictureManifest manifest = manifestOfData(zip);
    ASSERT_EQ(manifest.size(), 2u) << "folders and members that are no image are passed over";
    EXPECT_EQ(asMap(manifest[0]).at(u"name"), u"x2.png");
    EXPECT_EQ(asMap(manifest[0]).at(u"width"), u"6");
    EXPECT_EQ(asMap(manifest[1]).at(u"name"), u"x1.gif");
    EXPECT_EQ(asMap(manifest[1]).at(u"sha1"), WString::fromAscii(kGifSha1)) << "the digest of the member's data";

    // The generated resource zips are deflated: three scales of one picture.
    const host::PictureManifest resource = manifestOf(core::QelPicture(core::URL(u"qelres://coreqx/edtButtons.zip")));
    ASSERT_EQ(resource.size(), 3u);
    for (std::size_t i = 0; i < resource.size(); ++i) {
        const auto entry = asMap(resource[i]);
        EXPECT_EQ(entry.at(u"name"), u"x" + core::toWString(static_cast<std::uint64_t>(i + 1)) + u".png");
        // The scales are 1, 2 and 3 times a width of 4, so x1.png to x3.png are 4, 8 and 12 wide.
        EXPECT_EQ(entry.at(u"width"), core::toWString(static_cast<std::uint64_t>(4 * (i + 1))));
        // A SHA-1 digest has 20 bytes, hence 40 hex digits.
        EXPECT_EQ(entry.at(u"sha1").size(), 40u);
    }
}

TEST_F(PictureManifestTest, DamagedZipsAreRefused) {
    const std::string zip = storedZip({{"x1.png", pngOf(3, 2)}});
    std::string corrupted = zip;
    // The data begins at 30 + 6 = 36, after the header and the name "x1.png", so this flips a bit
    // in the fifth byte of the PNG signature. The stored CRC no longer matches.
    corrupted[40] ^= 0x01;  // inside the member's data: its check fails
    // The whole zip is 81 + 52 + 22 = 155 bytes. The second case loses the last 10 bytes of the
    // end record. The third keeps that record intact but is only 82 bytes long, while the record
    // still places a directory of 52 bytes at offset 81.
    const std::string cases[] = {
        corrupted, zip.substr(0, zip.size() - 10),        // the end record is cut
        zip.substr(0, 60) + zip.substr(zip.size() - 22),  // the central directory lies beyond the data
    };
    for (const std::string& data : cases) fileExceptionOf([&] { manifestOfData(data); });
    fileExceptionOf([&] { manifestOf(core::QelPicture(core::URL(u"qelres://coreqx/missing.zip"))); });
}

TEST_F(PictureManifestTest, EveryStandardPictureHasAManifest) {
    const fs::path pictures = fs::path(core::resource_directory()) / "pictures";
    std::size_t count = 0;
    for (const auto& file : fs::recursive_directory_iterator(pictures)) {
        if (!file.is_regular_file()) continue;
        const fs::path relative = fs::relative(file.path(), pictures);
        // generic_string() separates with forward slashes on every platform, as the URL needs; the
        // first folder below "pictures" becomes the module part.
        const core::URL url(u"qelres://" + WString::fromUtf8(relative.generic_string()));
        SCOPED_TRACE(url.toString().toUtf8());
        const host::PictureManifest manifest = manifestOf(core::QelPicture(url));
        EXPECT_GE(manifest.size(), 1u);
        EXPECT_LE(manifest.size(), 3u);
        ++count;
    }
    // An exact count, so adding or removing a picture means changing this number. It also keeps
    // the test from passing on an empty folder.
    EXPECT_EQ(count, 34u);  // with the empty picture tarmex/empty.gif
}

}  // namespace
