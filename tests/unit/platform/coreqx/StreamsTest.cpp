/*
 * Checks the random-access streams in memory, in named files and in temporary files, and the
 * helpers that read and write them whole. Two shared routines run the same contract against each
 * kind of stream: the first covers position, size, gaps and truncation, the second the COM
 * interfaces. Their order matters, since the second leaves abc in the stream and later checks read
 * that back. The remaining tests cover when temporary files appear and vanish, which directory
 * they use, and how failures are reported.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/Exception.h"
#include "core/Streams.h"

namespace {

namespace fs = std::filesystem;
using core::ComPtr;
using core::IRandomAccessStream;

// A private directory per test, removed afterwards.
class FileStreams : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "core-streams-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The temp directory is a setting of the process, so it is reset even for tests that never
        // changed it, before the directory goes.
        core::set_temp_directory({});
        fs::remove_all(dir_);
    }
    std::size_t fileCount() const {
        // Counts the direct entries only, which is enough to notice a temporary file left behind.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

// The same contract for every kind of random-access stream.
void checkReadWriteSeek(IRandomAccessStream* s) {
    // Needs an empty stream at its start: both the position and the size are expected to be 11
    // after this write.
    core::write_all(s, "hello world");
    EXPECT_EQ(s->position(), 11u);
    EXPECT_EQ(s->size(), 11u);
    s->seek(6);
    // read_all starts from the current position, not from the beginning, so 6 bytes are skipped
    // here.
    EXPECT_EQ(core::read_all(s), "world");
    char buffer[4];
    EXPECT_EQ(s->read(buffer, sizeof buffer), 0u);  // at the end

    s->seek(0);
    // Writing inside the content replaces bytes and keeps the rest: hello becomes Jello.
    s->write("J", 1);
    s->seek(0);
    EXPECT_EQ(s->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "Jell");

    s->seek(13);  // beyond the end: the gap reads as zeros
    s->write("!", 1);
    EXPECT_EQ(s->size(), 14u);
    s->seek(0);
    // The content was 11 bytes long, so offsets 11 and 12 are the gap and the mark lies at 13,
    // which makes 14. The explicit length keeps the zeros in the expected string.
    EXPECT_EQ(core::read_all(s), std::string("Jello world\0\0!", 14));

    s->truncate(5);
    EXPECT_EQ(s->size(), 5u);
    s->seek(0);
    EXPECT_EQ(core::read_all(s), "Jello");
    s->flush();
}

// Asks one stream for its interfaces and uses them side by side. It clears the content first and
// leaves abc behind.
void checkInterfaces(IRandomAccessStream* s) {
    ComPtr<IRandomAccessStream> holder(s);
    auto input = holder.as<core::IInputStream>();
    auto output = holder.as<core::IOutputStream>();
    auto unknown = holder.as<core::IUnknown>();
    ASSERT_TRUE(input);
    ASSERT_TRUE(output);
    ASSERT_TRUE(unknown);
    // COM identity: asking for IUnknown must give the same address each time, here that of the
    // stream itself.
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(s));
    // An interface the object does not have gives a null pointer, not an exception.
    EXPECT_FALSE(holder.as<core::IClassFactory>());
    EXPECT_EQ(unknown.as<IRandomAccessStream>().get(), s);

    s->seek(0);
    s->truncate(0);
    output->write("abc", 3);
    // Input, output and stream share one position, so seeking the stream to 1 makes the input read
    // bc.
    s->seek(1);
    char c[2];
    EXPECT_EQ(input->read(c, 2), 2u);
    EXPECT_EQ(std::string(c, 2), "bc");
}

TEST(Streams, MemoryStream) {
    auto s = core::create_memory_stream();
    checkReadWriteSeek(s.get());
    checkInterfaces(s.get());
    EXPECT_EQ(core::file_stream_path(s.get()), "");
}

TEST_F(FileStreams, FileStream) {
    const std::string path = (dir_ / "data.bin").string();
    {
        auto s = core::open_file_stream(path, true, true);
        // Called while the stream is open; the block then releases it, so the reader below finds a
        // finished file.
        EXPECT_EQ(core::file_stream_path(s.get()), path);
        checkReadWriteSeek(s.get());
        checkInterfaces(s.get());
    }
    ASSERT_TRUE(fs::exists(path));  // an ordinary file stays
    // With both flags false the file is opened for reading only, and the write below must throw.
    auto reader = core::open_file_stream(path, false, false);
    EXPECT_EQ(core::read_all(reader.get()), "abc");
    EXPECT_THROW(core::write_all(reader.get(), "x"), core::Exception);
}

TEST_F(FileStreams, OpenFailureNamesThePathAndTheCause) {
    const std::string path = (dir_ / "missing.txt").string();
    try {
        core::open_file_stream(path, false, false);
        FAIL() << "no exception";
    } catch (const core::Exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        // The text of the system error has to be in the message beside the path, so that the
        // reason can be seen from the message alone.
        EXPECT_NE(text.find("No such file"), std::string::npos) << text;
    }
}

TEST_F(FileStreams, TempFileIsRemovedAfterTheLastRelease) {
    auto s = core::create_temp_file(dir_.string());
    const std::string path = core::file_stream_path(s.get());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), dir_);
    core::write_all(s.get(), "spooled");

    // The path is usable by other code while the stream lives.
    auto other = core::open_file_stream(path, false, false);
    EXPECT_EQ(core::read_all(other.get()), "spooled");
    // Drops the plain reader, which does not decide how long the file lives; only references to
    // the temporary stream do.
    other = nullptr;

    auto second = s;  // a second reference keeps the file
    s = nullptr;
    EXPECT_TRUE(fs::exists(path));
    // The last reference is gone here, and the file is removed at that moment, not at the end of
    // the process.
    second = nullptr;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(fileCount(), 0u);
}

// An unnamed temporary file is never an entry of its directory, so that a
// process that dies leaves nothing there; its path reaches the open file.
TEST_F(FileStreams, UnnamedTempFileHasNoEntryInItsDirectory) {
    auto s = core::create_unnamed_temp_file(dir_.string());
    checkReadWriteSeek(s.get());
    checkInterfaces(s.get());
    EXPECT_EQ(fileCount(), 0u);
    // Opening the path gives a reader with a position of its own: it reads abc from the start
    // although s stands at the end.
    auto other = core::open_file_stream(core::file_stream_path(s.get()), false, false);
    EXPECT_EQ(core::read_all(other.get()), "abc");
    EXPECT_THROW(core::create_unnamed_temp_file((dir_ / "absent").string()), core::Exception);
}

TEST_F(FileStreams, TempDirectorySetting) {
    core::set_temp_directory(dir_.string());
    EXPECT_EQ(core::temp_directory(), dir_.string());
    {
        // Without an argument the file is made in the directory set above.
        auto s = core::create_temp_file();
        EXPECT_EQ(fs::path(core::file_stream_path(s.get())).parent_path(), dir_);
        EXPECT_EQ(fileCount(), 1u);
    }
    EXPECT_EQ(fileCount(), 0u);
    // An empty setting brings back the default directory, which is not the one of this test.
    core::set_temp_directory({});
    EXPECT_NE(core::temp_directory(), dir_.string());
    EXPECT_THROW(core::create_temp_file((dir_ / "absent").string()), core::Exception);
}

TEST_F(FileStreams, TempFileHostMakesItsFilesInItsDirectory) {
    const auto host = core::create_temp_file_host(core::WString::fromUtf8(dir_.string()));
    EXPECT_EQ(host->directory(), dir_.string());
    {
        // The host uses the directory it was given, while the setting of the process stays as it
        // was.
        auto s = host->createTempFile();
        EXPECT_EQ(fs::path(core::file_stream_path(s.get())).parent_path(), dir_);
        EXPECT_EQ(fileCount(), 1u);
    }
    EXPECT_EQ(fileCount(), 0u);
    EXPECT_NE(core::temp_directory(), dir_.string()) << "a host sets no directory of the process by itself";
    EXPECT_FALSE(fs::exists(dir_ / "absent"));
    EXPECT_THROW(core::create_temp_file_host(core::WString::fromUtf8((dir_ / "absent").string()))->createTempFile(),
                 core::Exception)
        << "the directory is not made";
}

// A bounded read gives what there is up to one byte beyond the bound, from
// the current position, across the chunks it reads in.
TEST(Streams, ReadAtMostStopsOneByteBeyondItsBound) {
    const std::string content(40000, 'x');
    const auto s = core::create_memory_stream();
    core::write_all(s.get(), "skip" + content);
    // The content is 40000 bytes long, so the limits give 1, 40000, 40000 and 40000 bytes. The
    // extra byte lets a caller tell content that just fits its bound from content that exceeds it.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{39999}, std::size_t{40000}, std::size_t{70000}}) {
        // Each round starts behind the four bytes of skip, which must not be counted.
        s->seek(4);
        EXPECT_EQ(core::read_at_most(s.get(), limit).size(), std::min(content.size(), limit + 1)) << limit;
    }
}

TEST(Streams, NullStreamIsRefused) {
    EXPECT_THROW(core::read_all(nullptr), core::IllegalArgumentException);
    EXPECT_THROW(core::read_at_most(nullptr, 1), core::IllegalArgumentException);
    EXPECT_THROW(core::write_all(nullptr, "x"), core::IllegalArgumentException);
}

}  // namespace
