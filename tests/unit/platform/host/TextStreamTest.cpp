// The text-stream object: UTF-8 from the stream's position, surrogate pairs
// kept whole however the text is cut into writes and blocks, unknown
// encodings refused, and a close that flushes and leaves the stream to its
// owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostProcess.h"
#include "TestObjects.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "host/Files.h"

namespace {

using core::ComPtr;
using core::WString;

// A memory stream that counts its flushes.
class FlushCountingStream final : public zorvtest::TestObject<core::IRandomAccessStream> {
public:
    std::size_t read(void* buffer, std::size_t size) override { return bytes_->read(buffer, size); }
    void write(const void* data, std::size_t size) override { bytes_->write(data, size); }
    // The flush is counted and not passed on, so a test sees exactly how often the text object
    // asked for one.
    void flush() override { ++flushes; }
    void seek(std::uint64_t position) override { bytes_->seek(position); }
    std::uint64_t position() const override { return bytes_->position(); }
    std::uint64_t size() const override { return bytes_->size(); }
    void truncate(std::uint64_t size) override { bytes_->truncate(size); }

    // Reads everything from the start and then restores the position. Tests can therefore look at
    // the bytes between writes without moving the place where the next write goes.
    std::string content() {
        const std::uint64_t at = bytes_->position();
        bytes_->seek(0);
        const std::string all = core::read_all(bytes_.get());
        bytes_->seek(at);
        return all;
    }
    int flushes = 0;

private:
    ComPtr<core::IRandomAccessStream> bytes_ = core::create_memory_stream();
};

// Each test gets its own process, with the platform services registered before an object is
// created, and one stream to write to.
class TextStreamTest : public ::testing::Test {
protected:
    TextStreamTest() : scope_(&process) { process.registerPlatformServices(); }

    ComPtr<host::ITextStreamFactory> create() {
        auto factory = process.createObject<host::ITextStreamFactory>(host::ITextStreamFactory::clsid);
        EXPECT_TRUE(factory);
        return factory;
    }
    // The writer of a new object opened over the stream in UTF-8.
    ComPtr<host::ITextStreamWriter> openOver(core::IRandomAccessStream* stream) {
        const auto factory = create();
        // The factory and the writer are two interfaces of one object: the open is made through
        // the first, and the text goes through the second. The returned pointer keeps the object
        // alive after the factory pointer is gone.
        factory->openWriter(stream, host::kUtf8EncodingName, true);
        auto writer = core::query<host::ITextStreamWriter>(factory.get());
        EXPECT_TRUE(writer);
        return writer;
    }

    host::HostProcess process;
    FlushCountingStream stream;

private:
    // Declared last, so it is built after the process it points to and is destroyed before it.
    zorvtest::ScopedProcess scope_;
};

TEST_F(TextStreamTest, TextIsWrittenInUtf8HoweverItIsCut) {
    // With 8191 letters in front, the high half of the next character is unit 8192, the last of
    // the first block, and its low half opens the second block.
    const std::u16string block(8191, u'a');  // the object converts 8192 units at a time
    // The bytes EF BF BD are U+FFFD, which stands for a half without its partner. In D83D, D83D
    // DE00 the first half gets it and the other two units make F0 9F 98 80. Literals such as
    // u"\xDE00" u"b" are split because a hex escape would take the b as one more digit.
    struct Case {
        const char* what;
        std::vector<std::u16string> writes;
        std::string bytes;
    } cases[] = {
        {"ASCII", {u"plain text"}, "plain text"},
        {"BMP", {u"Привет, €!"}, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE2\x82\xAC!"},
        {"astral", {u"\U0001F600\U0001D11E"}, "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E"},
        {"a pair split between writes", {u"x\xD83D", u"\xDE00y"}, "x\xF0\x9F\x98\x80y"},
        {"a write of a lone high half", {u"\xD83D", u"\xDE00"}, "\xF0\x9F\x98\x80"},
        {"empty writes between the halves", {u"\xD83D", u"", u"\xDE00"}, "\xF0\x9F\x98\x80"},
        {"a high half followed by text", {u"\xD83D", u"z"}, "\xEF\xBF\xBDz"},
        {"a high half followed by a pair", {u"\xD83D", u"\xD83D\xDE00"}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"a lone low half", {u"a\xDE00" u"b"}, "a\xEF\xBF\xBD" "b"},
        {"a high half left at the close", {u"end\xD83D"}, "end\xEF\xBF\xBD"},
        {"a pair across the block's end", {block + u"\U0001F600b"}, std::string(8191, 'a') + "\xF0\x9F\x98\x80" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlushCountingStream target;
        const auto writer = openOver(&target);
        // Each piece is a write of its own, so a high half at the end of one has to be remembered
        // until the next non-empty write.
        for (const std::u16string& text : c.writes) writer->write(text);
        // The close comes before the comparison because only then is it known that a waiting high
        // half has no partner.
        writer->close();
        EXPECT_EQ(target.content(), c.bytes);
    }
}

TEST_F(TextStreamTest, TextGoesToTheStreamsPositionAndCloseFlushesAndLeavesItOpen) {
    stream.write("0123456789", 10);
    // The text begins at byte 4: "ab" replaces 4 and 5, the position ends at 6, and "6789" remains
    // because the stream is not cut off behind the text.
    stream.seek(4);
    const auto writer = openOver(&stream);
    writer->write(u"ab");
    // Writing alone must not flush; the one flush belongs to the close.
    EXPECT_EQ(stream.flushes, 0);
    writer->close();
    EXPECT_EQ(stream.flushes, 1) << "close flushes";
    EXPECT_EQ(stream.content(), "0123ab6789") << "written over the bytes at the position";
    EXPECT_EQ(stream.position(), 6u);

    // Goes to position 6, where the writer left the stream, and so replaces the digit 6.
    stream.write("!", 1);
    EXPECT_EQ(stream.content(), "0123ab!789") << "the stream stays usable for its owner";
    EXPECT_THROW(writer->write(u"late"), core::IllegalStateException) << "a closed writer writes nothing";
    EXPECT_THROW(writer->close(), core::IllegalStateException);
    // The refused write and the second close have left the bytes as they were.
    EXPECT_EQ(stream.content(), "0123ab!789");
}

TEST_F(TextStreamTest, OnlyUtf8OpensAndOnlyOverAStream) {
    // One object is used for the whole test, which shows that refused opens do not spoil it for
    // the valid open at the end.
    const auto factory = create();
    // An empty name is refused as well; it does not stand for a default encoding.
    for (const char* encoding : {"windows-1251", "utf-16", ""}) {
        SCOPED_TRACE(encoding);
        EXPECT_THROW(factory->openWriter(&stream, encoding, false), core::IllegalArgumentException);
    }
    EXPECT_THROW(factory->openWriter(nullptr, host::kUtf8EncodingName, false), core::IllegalArgumentException);
    // The writer interface can be had before an open succeeds, but it has nothing to write to
    // until then.
    const auto writer = core::query<host::ITextStreamWriter>(factory.get());
    EXPECT_THROW(writer->write(u"x"), core::IllegalStateException) << "a refused open opens nothing";

    factory->openWriter(&stream, "UTF-8", false);
    writer->write(u"ok");
    writer->close();
    EXPECT_EQ(stream.content(), "ok") << "the name compares without regard to case";
}

TEST_F(TextStreamTest, EachCreationIsANewObject) {
    FlushCountingStream other;
    // Both writers are open at once and their writes alternate, so state shared between the
    // objects would mix the two texts or send them to one stream.
    const auto first = openOver(&stream);
    const auto second = openOver(&other);
    EXPECT_NE(first.get(), second.get());
    first->write(u"first");
    second->write(u"second");
    first->close();
    second->close();
    EXPECT_EQ(stream.content(), "first");
    EXPECT_EQ(other.content(), "second");
}

}  // namespace
