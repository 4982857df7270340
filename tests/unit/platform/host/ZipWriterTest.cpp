// The ZIP writer: archives written through the interface are read back
// with libzip (names and bytes) and their central directory is read by
// hand (UTF-8 names flagged, no 64-bit extension); misuse and failures end
// in a clear exception, and archives past the limits of a ZIP without its
// 64-bit extension raise ext::ZIP64Exception before anything is written.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BlockStream.h"
#include "HostProcess.h"
#include "TestObjects.h"
#include "XmlTree.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "host/Files.h"

namespace {

using core::ComPtr;
using core::WString;
using zorvtest::streamOf;
using namespace std::string_view_literals;

// What readArchive keeps of one entry. The name is taken with ZIP_FL_ENC_RAW, so a comparison with
// it checks the stored bytes and not a conversion made by libzip.
struct Entry {
    std::string name;  // UTF-8, as stored
    std::string bytes;
};

// The entries of an archive as libzip reads them (with its consistency checks).
std::vector<Entry> readArchive(const std::string& archive) {
    std::vector<Entry> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The source borrows the string's buffer (the 0 tells libzip not to free it), so the archive
    // has to stay alive and unchanged until zip_discard below.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    // ZIP_CHECKCONS makes the open fail when the local headers and the central directory disagree.
    // A successful open takes the source over, which is why only the failure path frees it.
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!zip) {
        ADD_FAILURE() << "not an archive: " << zip_error_strerror(&error);
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return entries;
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_file_t* file = zip_stat_index(zip, index, 0, &stat) == 0 ? zip_fopen_index(zip, index, 0) : nullptr;
        if (!file) {
            ADD_FAILURE() << "entry " << i << " unreadable";
            // An unreadable entry is left out, so the result can be shorter than the archive's
            // count. Tests assert the size before they index into it.
            continue;
        }
        // The buffer takes the uncompressed size that the directory states. A read that ends early
        // or fails (-1) shows up in the comparison below.
        std::string bytes(stat.size, '\0');
        const zip_int64_t read = zip_fread(file, bytes.data(), bytes.size());
        EXPECT_EQ(read, static_cast<zip_int64_t>(stat.size));
        zip_fclose(file);
        entries.push_back({zip_get_name(zip, index, ZIP_FL_ENC_RAW), bytes});
    }
    zip_discard(zip);
    return entries;
}

// Reads an unsigned field of up to 4 bytes, starting from its last byte, the most significant one.
// The bytes 50 4B with width 2 give 0x4B first, then 0x4B50. An offset past the end makes at()
// throw instead of reading beyond the string.
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

struct CentralRecord {
    std::string name;
    bool utf8;  // general-purpose bit 11
};

// The central directory as the end record (the archive's last 22 bytes: no
// comment) places it; it fails where the 64-bit extension stands in.
std::vector<CentralRecord> centralDirectory(const std::string& archive) {
    std::vector<CentralRecord> records;
    // Besides reporting the missing record, this check keeps the subtraction below from wrapping
    // around.
    if (archive.size() < 22) {
        ADD_FAILURE() << "no end record";
        return records;
    }
    const std::size_t end = archive.size() - 22;
    EXPECT_EQ(archive.substr(end, 4), std::string("PK\5\6"));
    // PK 6 6 is the signature of the 64-bit end record. It is searched for in the whole archive,
    // since that record would stand somewhere before the ordinary one.
    EXPECT_EQ(archive.find(std::string("PK\6\6")), std::string::npos) << "a 64-bit end record";
    // In the end record, offset 10 holds the total number of entries (2 bytes) and offset 16 the
    // start of the central directory (4 bytes).
    const std::uint32_t count = littleEndian(archive, end + 10, 2);
    std::size_t at = littleEndian(archive, end + 16, 4);
    // A directory header has 46 fixed bytes. The walk stops when another one would run into the
    // end record, and the count comparison after the loop then reports what is missing.
    for (std::uint32_t i = 0; i < count && at + 46 <= end; ++i) {
        EXPECT_EQ(archive.substr(at, 4), std::string("PK\1\2"));
        // Offset 20 is the compressed size. All ones there would mean that the real size stands in
        // a 64-bit extra field.
        EXPECT_NE(littleEndian(archive, at + 20, 4), 0xFFFFFFFFu) << "a 64-bit size";
        const std::uint32_t nameLength = littleEndian(archive, at + 28, 2);
        // The flags stand at offset 8, and 0x800 is 1 << 11, the bit that declares the name to be
        // UTF-8.
        records.push_back({archive.substr(at + 46, nameLength), (littleEndian(archive, at + 8, 2) & 0x800) != 0});
        // Name, extra field and comment follow the fixed part, with their lengths at offsets 28,
        // 30 and 32. For "a.txt" without the other two, the next header is 46 + 5 = 51 bytes
        // further on.
        at += 46 + nameLength + littleEndian(archive, at + 30, 2) + littleEndian(archive, at + 32, 2);
    }
    EXPECT_EQ(records.size(), count);
    return records;
}

// Rewinds first, because the writer shares the stream and may have left its position anywhere.
std::string whole(core::IRandomAccessStream* stream) {
    stream->seek(0);
    return core::read_all(stream);
}

// A stream of the given size whose data cannot be read: a writer that reads
// it gets the exception instead.
class UnreadableStream final : public zorvtest::TestObject<core::IRandomAccessStream> {
public:
    // Only the size is claimed and no data is held, so an entry of several GiB costs no memory.
    // Seeking and asking for the position work, so a writer can measure and rewind the stream
    // before its first read fails.
    explicit UnreadableStream(std::uint64_t size) : size_(size) {}
    std::size_t read(void*, std::size_t) override {
        throw core::FileException(core::kFileErrorStorageFailed, u"file:///data", u"the disk is gone");
    }
    void write(const void*, std::size_t) override {}
    void flush() override {}
    void seek(std::uint64_t position) override { position_ = position; }
    std::uint64_t position() const override { return position_; }
    std::uint64_t size() const override { return size_; }
    void truncate(std::uint64_t) override {}

private:
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// Each test starts with a fresh process, one writer and a target file filled with kFormer. A
// target that still equals kFormer therefore proves that nothing was written, and a finished
// archive has to replace the longer old content completely.
class ZipWriterTest : public ::testing::Test {
protected:
    ZipWriterTest() : scope_(&process) {
        // The services are registered before create(), which asks the process for the writer by
        // its class id.
        process.registerPlatformServices();
        zip = create();
        core::write_all(target.get(), kFormer);
    }

    ComPtr<host::IZipWriter> create() {
        auto writer = process.createObject<host::IZipWriter>(host::IZipWriter::clsid);
        EXPECT_TRUE(writer);
        return writer;
    }
    // The arguments are file, password, comment, compression, level, encryption and flags. Apart
    // from the level, tests that need other values call zip->open themselves.
    void open(std::int32_t level = 0) { zip->open(target.get(), WString(), WString(), 0, level, 0, 0); }

    // What the file held before: longer than the archives written over it.
    const std::string kFormer = std::string(1 << 20, 'j');
    // Declared before the writer, so that it is destroyed after it.
    host::HostProcess process;
    ComPtr<host::IZipWriter> zip;
    ComPtr<core::IRandomAccessStream> target = core::create_temp_file();

private:
    // Declared last, so it is set up once the process exists and ends before the process is
    // destroyed.
    zorvtest::ScopedProcess scope_;
};

TEST_F(ZipWriterTest, EntriesComeBackWithTheirNamesAndBytes) {
    // The fixed seed gives the same bytes on every run. Random bytes hardly compress, so this
    // entry also covers data that deflate cannot shrink.
    std::mt19937 random(7);
    std::string binary(200 * 1024, '\0');
    for (char& byte : binary) byte = static_cast<char>(random());
    // The emoji lies outside the 16-bit range and is a surrogate pair in the WString, so the
    // writer must join the pair into one 4-byte UTF-8 sequence.
    const std::string utf8Name = "Отчёт/итог \xF0\x9F\x98\x80.txt";
    const std::string text = "Строка текста\r\n";
    for (const std::int32_t level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        // Each level gets a new writer but the same target, which still holds kFormer or the
        // previous round's archive. Old bytes left behind the new archive would move the end
        // record away from the last 22 bytes.
        zip = create();
        open(level);
        // The temporary stream reference is gone after this statement, so the writer must hold its
        // own for as long as it needs the data.
        zip->addEntry(streamOf("").get(), u"empty.txt");
        const auto data = streamOf(binary);
        data->seek(binary.size());  // the writer reads an entry's stream from its start
        zip->addEntry(data.get(), u"data.bin");
        zorvtest::BlockStream pieces(text, 7);  // gives its data a few bytes at a time
        zip->addEntry(&pieces, WString::fromUtf8(utf8Name));
        zip->finish();
        EXPECT_EQ(pieces.references, 1) << "the finished writer keeps no reference";

        const std::string archive = whole(target.get());
        const std::vector<Entry> entries = readArchive(archive);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].name, "empty.txt");
        EXPECT_EQ(entries[0].bytes, "");
        EXPECT_EQ(entries[1].name, "data.bin");
        // Compared inside EXPECT_TRUE so that a failure does not print 200 KiB of binary data.
        EXPECT_TRUE(entries[1].bytes == binary) << "the binary entry differs";
        EXPECT_EQ(entries[2].name, utf8Name);
        EXPECT_EQ(entries[2].bytes, text);

        const std::vector<CentralRecord> records = centralDirectory(archive);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[2].name, utf8Name);
        EXPECT_TRUE(records[2].utf8) << "a UTF-8 name is flagged as one";
    }
}

TEST_F(ZipWriterTest, NamesAreStoredAsGiven) {
    // Parent steps, a leading slash, backslashes, blanks and wildcard characters must all pass
    // through unchanged. "A.txt" and "a.txt" count as two names, while an exact repetition makes
    // addEntry throw (see FailuresGiveTheArchiveUp).
    const std::u16string_view names[] = {u"../up.txt", u"/root.txt", u"dir\\back.txt", u"a/b/c.txt",
                                         u" spaced .txt", u"x:y*?.txt", u"A.txt", u"a.txt"};
    open();
    const auto data = streamOf("same data");
    for (const std::u16string_view name : names) zip->addEntry(data.get(), WString(name));
    zip->finish();
    const std::vector<Entry> entries = readArchive(whole(target.get()));
    ASSERT_EQ(entries.size(), std::size(names));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, WString(names[i]).toUtf8());
        EXPECT_EQ(entries[i].bytes, "same data") << "each entry reads the stream from its start";
    }
}

TEST_F(ZipWriterTest, AnArchiveOfNoEntriesIsAnEmptyArchive) {
    open();
    zip->finish();
    const std::string archive = whole(target.get());
    // The target held 1 MiB before, so this size also shows that the old content was cut off.
    EXPECT_EQ(archive.size(), 22u) << "the end record alone";
    EXPECT_TRUE(readArchive(archive).empty());
    EXPECT_TRUE(centralDirectory(archive).empty());
}

TEST_F(ZipWriterTest, TheCommentIsWrittenAndATooLongOneRefused) {
    zip->open(target.get(), WString(), u"Архив", 0, 0, 0, 0);
    zip->addEntry(streamOf("a").get(), u"a.txt");
    zip->finish();
    const std::string archive = whole(target.get());
    // Five Cyrillic letters of two bytes each make 10 bytes, and the comment is the last thing in
    // an archive. centralDirectory cannot be used here, as it expects the end record without a
    // comment.
    EXPECT_EQ(archive.substr(archive.size() - 10), "\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2");
    EXPECT_EQ(readArchive(archive).size(), 1u);

    // The comment's length field has 16 bits, so 65536 is one more than fits. The writer has
    // finished by now, so the exception concerns the comment and not an archive that is still
    // open.
    EXPECT_THROW(zip->open(target.get(), WString(), WString(std::u16string(65536, u'c')), 0, 0, 0, 0),
                 core::IllegalArgumentException);
}

TEST_F(ZipWriterTest, SettingsTheStandInDoesNotWriteAreRefusedAndOpenNothing) {
    // Each row departs in one argument from a call that open() accepts, so the refusal can only
    // come from that argument.
    struct Case {
        const char* what;
        core::IRandomAccessStream* file;
        std::u16string_view password;
        std::int32_t compression, level, encryption, flags;
    } cases[] = {
        {"no file", nullptr, u"", 0, 0, 0, 0},
        {"a password", target.get(), u"secret", 0, 0, 0, 0},
        {"encryption", target.get(), u"", 0, 0, 1, 0},
        {"another method", target.get(), u"", 12, 0, 0, 0},
        {"a level past 9", target.get(), u"", 0, 10, 0, 0},
        {"a negative level", target.get(), u"", 0, -1, 0, 0},
        {"flags", target.get(), u"", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(zip->open(c.file, WString(c.password), WString(), c.compression, c.level, c.encryption, c.flags),
                     core::IllegalArgumentException);
        // A refused open must leave the writer closed, which also lets the next row use the same
        // writer.
        EXPECT_THROW(zip->finish(), core::IllegalStateException);
    }
    EXPECT_EQ(whole(target.get()), kFormer);
}

TEST_F(ZipWriterTest, MisuseRaisesAClearExceptionAndKeepsWhatWasWritten) {
    const auto data = streamOf("data");
    EXPECT_THROW(zip->addEntry(data.get(), u"early.txt"), core::IllegalStateException) << "before open";
    EXPECT_THROW(zip->finish(), core::IllegalStateException) << "before open";

    open();
    EXPECT_THROW(zip->open(target.get(), WString(), WString(), 0, 0, 0, 0), core::IllegalStateException)
        << "open twice";
    // The sv suffix keeps the length of the literal, so the second name really contains the NUL.
    // Built from a plain pointer it would end at "nul" and be accepted.
    for (const std::u16string_view name : {u""sv, u"nul\0.txt"sv}) {
        EXPECT_THROW(zip->addEntry(data.get(), WString(name)), core::IllegalArgumentException);
    }
    EXPECT_THROW(zip->addEntry(data.get(), WString(std::u16string(65536, u'n'))), core::IllegalArgumentException)
        << "a name past 16 bits of length";
    EXPECT_THROW(zip->addEntry(nullptr, u"none.txt"), core::IllegalArgumentException);
    zip->addEntry(data.get(), u"kept.txt");
    zip->finish();
    const std::string archive = whole(target.get());
    ASSERT_EQ(readArchive(archive).size(), 1u) << "refused entries leave the archive usable";

    EXPECT_THROW(zip->finish(), core::IllegalStateException) << "finish twice";
    EXPECT_THROW(zip->addEntry(data.get(), u"late.txt"), core::IllegalStateException) << "after finish";
    EXPECT_EQ(whole(target.get()), archive);

    auto other = core::create_memory_stream();
    zip->open(other.get(), WString(), WString(), 0, 0, 0, 0);
    zip->addEntry(data.get(), u"again.txt");
    zip->finish();
    const std::vector<Entry> entries = readArchive(whole(other.get()));
    ASSERT_EQ(entries.size(), 1u) << "a finished writer opens another archive";
    EXPECT_EQ(entries[0].name, "again.txt");
}

TEST_F(ZipWriterTest, FailuresGiveTheArchiveUp) {
    open();
    zip->addEntry(streamOf("1").get(), u"a.txt");
    // Unlike the refused names in the misuse test, a repeated name ends the whole archive:
    // finish() has nothing left to finish and the target keeps its former content.
    EXPECT_THROW(zip->addEntry(streamOf("2").get(), u"a.txt"), core::FileException) << "a name twice";
    EXPECT_THROW(zip->finish(), core::IllegalStateException);
    EXPECT_EQ(whole(target.get()), kFormer);

    UnreadableStream unreadable(10);
    open();
    // Adding succeeds because the data is not read until finish(). An entry's stream must
    // therefore stay readable until then.
    zip->addEntry(&unreadable, u"gone.bin");
    try {
        zip->finish();
        ADD_FAILURE() << "finished over an unreadable stream";
    } catch (const core::FileException& e) {
        EXPECT_EQ(e.description(), u"the disk is gone") << "the stream's own exception";
    }
    EXPECT_THROW(zip->finish(), core::IllegalStateException);
    EXPECT_EQ(unreadable.references, 1) << "the writer keeps no reference";
}

TEST_F(ZipWriterTest, PastTheLimitsWithoutZip64TheArchiveIsRefusedBeforeItIsWritten) {
    constexpr std::uint64_t k4GiB = 1ull << 32;
    // Sizes alone decide the refusal. Deflate can enlarge data it cannot compress, by about 5
    // bytes for each stored block of up to 65535 bytes. Near 4 GiB that adds some 320 KiB, so a
    // margin of 1024 bytes is too small while 64 MiB is ample. Two halves reach 4 GiB together,
    // and three quarters stay at 3 GiB.
    struct Case {
        const char* what;
        std::vector<std::uint64_t> sizes;
        bool refused;  // else the writer goes on to read the data (which fails here)
    } cases[] = {
        {"an entry of 4 GiB", {k4GiB}, true},
        {"an entry that deflate may make larger than 4 GiB", {k4GiB - 1024}, true},
        {"entries that together pass 4 GiB", {k4GiB / 2, k4GiB / 2}, true},
        {"an entry that deflate keeps under 4 GiB", {k4GiB - (64u << 20)}, false},
        {"entries that together stay under 4 GiB", {k4GiB / 4, k4GiB / 4, k4GiB / 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The streams are held by pointer so that their addresses stay valid while the vector
        // grows, and they outlive the writer's use of them.
        std::vector<std::unique_ptr<UnreadableStream>> streams;
        open();
        for (const std::uint64_t size : c.sizes) {
            streams.push_back(std::make_unique<UnreadableStream>(size));
            // The number is taken after the push, giving big1.bin, big2.bin and so on. The names
            // must differ, because a repeated one would end the archive for another reason.
            zip->addEntry(streams.back().get(), u"big" + core::toWString(std::uint64_t{streams.size()}) + u".bin");
        }
        if (c.refused) {
            // A read would have raised the stream's FileException, so this type shows that the
            // limit was checked before any data was touched.
            EXPECT_THROW(zip->finish(), ext::ZIP64Exception);
            EXPECT_EQ(whole(target.get()), kFormer) << "nothing written";
        } else {
            // Here the read fault is the good outcome: the writer passed the size check and went
            // on to the data.
            EXPECT_THROW(zip->finish(), core::FileException);
        }
        EXPECT_THROW(zip->finish(), core::IllegalStateException) << "the archive is given up";
        for (const auto& stream : streams) EXPECT_EQ(stream->references, 1);
    }
}

TEST_F(ZipWriterTest, MoreThan65535EntriesAreRefused) {
    const auto data = streamOf("");
    // The end record counts entries in 16 bits, so 65535 is the last number that fits and 65536
    // the first that does not.
    for (const std::size_t count : {65535u, 65536u}) {
        SCOPED_TRACE(count);
        // A new stream starts empty, so size 0 below can stand for "nothing written".
        const auto archive = core::create_memory_stream();
        zip = create();
        zip->open(archive.get(), WString(), WString(), 0, 0, 0, 0);
        for (std::size_t i = 0; i < count; ++i) zip->addEntry(data.get(), core::toWString(std::uint64_t{i}));
        if (count == 65535u) {
            zip->finish();
            // Walking the directory by hand checks each header's signature and also fails if the
            // writer fell back on a 64-bit end record.
            EXPECT_EQ(centralDirectory(whole(archive.get())).size(), count);
        } else {
            EXPECT_THROW(zip->finish(), ext::ZIP64Exception);
            EXPECT_EQ(archive->size(), 0u) << "nothing written";
        }
    }
}

}  // namespace
