// The platform's text streams (encodings, marks, line ends), code pages and text manager (lines).
#include <gtest/gtest.h>

#include <random>

#include "core/Exception.h"
#include "core/Streams.h"
#include "core/Text.h"

namespace {

// Gives the bytes that a UTF-8 writer makes of the pieces, each passed in a write of its own. The
// inner block ends the writer before the stream is read, so the result includes whatever its
// destructor may still write.
std::string written(const std::vector<core::WString>& pieces) {
    auto stream = core::create_memory_stream();
    {
        core::OutputFileStream out(stream.get(), "UTF-8", true, core::kDefaultLineSeparator);
        for (const auto& piece : pieces) out.write(piece);
    }
    stream->seek(0);
    return core::read_all(stream.get());
}

// CR, LF and CR LF each count as one line end and come out as CR LF. Two line feeds in a row are
// two ends, so the empty line between them is kept.
TEST(OutputFileStream, EveryLineEndBecomesTheSeparator) {
    const struct {
        std::vector<core::WString> pieces;
        std::string expected;
    } cases[] = {
        {{u"a\nb\n"}, "a\r\nb\r\n"},
        {{u"a\r\nb"}, "a\r\nb"},
        {{u"a\rb"}, "a\r\nb"},
        {{u"a\n\nb"}, "a\r\n\r\nb"},
        {{u"a\r", u"\nb"}, "a\r\nb"},  // a CR LF split over two writes is one line end
        {{u"Привет\n"}, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"},
        {{u""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.pieces), c.expected) << c.expected;
}

TEST(OutputFileStream, UnknownEncodingIsRefused) {
    auto stream = core::create_memory_stream();
    // A name with an iconv suffix such as //IGNORE is refused although its first part is known,
    // and so is the empty name. The writer throws when it is constructed, before any text is
    // written.
    for (const char* encoding : {"latin-1", "", "utf-8//IGNORE", "no-such-encoding"})
        EXPECT_THROW(core::OutputFileStream(stream.get(), encoding, true), core::IllegalArgumentException) << encoding;
    // The query answers false for the same names instead of throwing.
    EXPECT_FALSE(core::isKnownEncoding("no-such-encoding"));
    EXPECT_FALSE(core::isKnownEncoding(""));
    EXPECT_TRUE(core::isKnownEncoding("windows-1251"));
    EXPECT_TRUE(core::isKnownEncoding("UTF-16"));
}

// Like written, but for one text in any encoding and with a separator of choice; the writer again
// ends before the bytes are read.
std::string encoded(const core::WString& text, const char* encoding, std::string_view separator = "\r\n") {
    auto stream = core::create_memory_stream();
    {
        core::OutputFileStream out(stream.get(), encoding, true, separator);
        out.write(text);
    }
    stream->seek(0);
    return core::read_all(stream.get());
}

// A stream of the bytes, at its start.
core::ComPtr<core::IRandomAccessStream> streamOf(const std::string& bytes) {
    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), bytes);
    // Writing left the position at the end, where a reader would find nothing.
    stream->seek(0);
    return stream;
}

// Reads the bytes as text through a reader and, if asked, reports the encoding it used.
core::WString decoded(const std::string& bytes, const char* encoding, bool detectMark, core::NString* used = nullptr,
                      std::string_view separator = "\n") {
    const auto stream = streamOf(bytes);
    core::InputFileStream in(stream.get(), encoding, detectMark, separator);
    core::WString text = in.readAll();
    // Asked after the reading, when a mark in the bytes has had its effect on the encoding.
    if (used) *used = in.encoding();
    return text;
}

// Each encoding writes the bytes expected and reads them back as the text.
TEST(TextStreams, EncodingsWriteTheirBytesAndReadBack) {
    // In the UTF-16 case the bytes are the mark FF FE, two bytes for each of H, i and U+0416 with
    // the low byte first, and four for CR LF: 2 + 6 + 4 = 12. The single-byte encodings have no
    // mark.
    const struct {
        const char* encoding;
        core::WString text;
        std::string bytes;
    } cases[] = {
        {"utf-8", u"Привет\n", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"},
        {"UTF-16", u"Hi\u0416\n", std::string("\xFF\xFEH\0i\0\x16\x04\r\0\n\0", 12)},
        {"windows-1251", u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"cp866", u"Привет", "\x8F\xE0\xA8\xA2\xA5\xE2"},
        {"windows-1252", u"caf\u00E9", "caf\xE9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.text, c.encoding), c.bytes) << c.encoding;
        core::WString expected = c.text;
        // The separator given for reading turns the CR LF back into the line feed of the original
        // text. The UTF-16 mark is not part of the text, even without detection.
        EXPECT_EQ(decoded(c.bytes, c.encoding, false, nullptr, "\n"), expected) << c.encoding;
    }
}

TEST(OutputFileStream, MissingCharactersBecomeQuestionMarks) {
    // U+1F600 takes two UTF-16 units but is one character, so it gives one question mark, not two.
    EXPECT_EQ(encoded(u"a\u0416b\U0001F600c", "windows-1252"), "a?b?c");
    EXPECT_EQ(encoded(u"x\u00E9", "cp866"), "x?");
    // The surrogate is built from its number because a literal may not contain one alone. The z
    // shows that the unit after it is not swallowed.
    EXPECT_EQ(encoded(core::WString(1, char16_t(0xD800)) + u"z", "windows-1251"), "?z");  // a lone surrogate
}

TEST(OutputFileStream, Utf16MarkIsWrittenOnce) {
    auto stream = core::create_memory_stream();
    {
        core::OutputFileStream out(stream.get(), "utf-16", true);
        out.write(u"a");
        out.write(u"b");
    }
    stream->seek(0);
    // Two bytes of mark and two for each letter make six; a mark before the second write would
    // make eight. The literal is split so that the a is not read as part of the hex escape.
    EXPECT_EQ(core::read_all(stream.get()), std::string("\xFF\xFE" "a\0b\0", 6));
}

TEST(InputFileStream, MarkOverridesTheEncodingWhenDetected) {
    const struct {
        std::string bytes;
        bool detect;
        core::WString text;
        const char* used;
    } cases[] = {
        {"\xEF\xBB\xBF\xD0\x96", true, u"\u0416", "utf-8"},
        {std::string("\xFF\xFE\x16\x04", 4), true, u"\u0416", "UTF-16"},
        {std::string("\xFE\xFF\x04\x16", 4), true, u"\u0416", "UTF-16BE"},
        {"\xD0\x96", true, u"\u0416", "utf-8"},            // no mark: the encoding given
        {"\xEF\xBB\xBF\xC6", false, u"\u00EF\u00BB\u00BF\u00C6", "windows-1252"},  // not detected: plain bytes
    };
    for (const auto& c : cases) {
        core::NString used;
        // Detecting cases are given utf-8, which the UTF-16 marks have to override. The other case
        // is given windows-1252, where the three bytes of the mark are ordinary characters and
        // must appear in the text.
        EXPECT_EQ(decoded(c.bytes, c.detect ? "utf-8" : "windows-1252", c.detect, &used), c.text) << c.used;
        EXPECT_EQ(used, c.used);
    }
    // The mark of the encoding given is no part of the text either.
    EXPECT_EQ(decoded("\xEF\xBB\xBFok", "utf-8", false), u"ok");
}

TEST(InputFileStream, LineEndsBecomeTheSeparatorAndInvalidBytesReplacement) {
    // Every kind of line end becomes the separator of the reader, a lone CR at the very end
    // included.
    EXPECT_EQ(decoded("a\r\nb\nc\rd\r", "utf-8", true, nullptr, "\r\n"), u"a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(decoded("a\r\n\r\nb", "utf-8", true, nullptr, "\n"), u"a\n\nb");
    // An invalid lead byte does not take the next character with it: C3 is replaced and the
    // bracket stays. The cut sequence E2 82 at the end gives one replacement.
    EXPECT_EQ(decoded("a\xFF\xC3(b\xE2\x82", "utf-8", true), u"a\uFFFD\uFFFD(b\uFFFD");
    // Read in pairs, low byte first, these are a, the lone surrogate D800, z and a single byte
    // left over. The surrogate and the odd byte each become U+FFFD.
    EXPECT_EQ(decoded(std::string("a\0\0\xD8z\0\x7A", 7), "UTF-16", false), u"a\uFFFDz\uFFFD");
}

TEST(InputFileStream, ReadsAcrossBlocksAndBoundsTheSize) {
    // A multi-byte character split at the first block boundary (64 KiB), a CR LF at the second.
    std::string bytes(64 * 1024 - 1, 'x');
    bytes += "\xD0\x96";
    // The letter takes offsets 65535 and 65536, so the first block ends inside it. The 65534
    // characters after it put the CR at 131071, the last byte of the second block, and the LF at
    // the start of the third.
    bytes.append(64 * 1024 - 2, 'y');
    bytes += "\r\n!";
    core::WString expected(64 * 1024 - 1, u'x');
    expected += u"\u0416";
    expected.append(64 * 1024 - 2, u'y');
    expected += u"\n!";
    EXPECT_EQ(decoded(bytes, "utf-8", true), expected);

    const auto stream = streamOf(bytes);
    core::InputFileStream in(stream.get(), "utf-8", true);
    // The bound makes a longer text an error; it is not cut to 1000.
    EXPECT_THROW(in.readAll(1000), core::IllegalArgumentException);

    stream->seek(0);
    // Unlike the writer, the reader accepts an unknown encoding when constructed and throws at the
    // first reading.
    core::InputFileStream unknown(stream.get(), "no-such-encoding", false);
    EXPECT_THROW(unknown.readAll(), core::IllegalArgumentException);
}

TEST(InputFileStream, ReadUntilEmptyLineJoinsTheLines) {
    const struct {
        std::string bytes;
        core::WString text;
    } cases[] = {
        {"a=1\r\nb=2\r\n\r\nignored", u"a=1b=2"},
        {"one\ntwo\rthree", u"onetwothree"},
        {"\r\nafter", u""},
        {"last\r\n", u"last"},
        {"", u""},
    };
    for (const auto& c : cases) {
        const auto stream = streamOf(c.bytes);
        // The lines are joined without their ends, and reading stops at the first empty line or at
        // the end of the stream. An empty first line therefore gives an empty text, whatever
        // follows.
        EXPECT_EQ(core::InputFileStream(stream.get(), "utf-8", true).readUntilEmptyLine(), c.text) << c.bytes;
    }
}

// Whatever the bytes, each encoding reads a text (stateful and multi-byte
// ones included), also across the block boundary.
TEST(InputFileStream, AnyBytesGiveAText) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const char* encoding :
         {"utf-8", "UTF-16", "UTF-16BE", "UTF-32", "UTF-7", "ISO-2022-JP", "cp932", "cp866", "windows-1251"}) {
        // The short sizes cut multi-byte characters off at the end, and the last one goes 5 bytes
        // past the 64 KiB block.
        for (std::size_t size : {1u, 2u, 3u, 17u, 300u, 64u * 1024 + 5}) {
            std::string bytes(size, '\0');
            for (char& byte : bytes) byte = static_cast<char>(random());
            for (bool untilEmptyLine : {false, true}) {
                // Each reading needs a fresh stream, because the one before has moved the
                // position.
                const auto stream = streamOf(bytes);
                core::InputFileStream in(stream.get(), encoding, true);
                // Only the absence of an exception is checked, since random bytes have no expected
                // text.
                EXPECT_NO_THROW(untilEmptyLine ? in.readUntilEmptyLine() : in.readAll()) << encoding << " " << size;
            }
        }
    }
}

TEST(CodePages, LocalesHaveTheirCodePages) {
    // The country matters as well as the language: en_US and en_GB share the ANSI page but not the
    // OEM one. An empty or unknown locale falls back to the pages of en_US, and a language without
    // a country, like ru, is still found.
    const struct {
        core::WString locale;
        const char* ansi;
        const char* oem;
    } cases[] = {
        {u"en_US", "windows-1252", "cp437"}, {u"en_GB", "windows-1252", "cp850"},
        {u"de_DE", "windows-1252", "cp850"}, {u"ru_RU", "windows-1251", "cp866"},
        {u"ru", "windows-1251", "cp866"},    {u"uk_UA", "windows-1251", "cp866"},
        {u"pl_PL", "windows-1250", "cp852"}, {u"tr_TR", "windows-1254", "cp857"},
        {u"el_GR", "windows-1253", "cp737"}, {u"", "windows-1252", "cp437"},
        {u"xx_YY", "windows-1252", "cp437"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::ansiCodePage(c.locale), c.ansi) << c.locale.toUtf8();
        EXPECT_EQ(core::oemCodePage(c.locale), c.oem) << c.locale.toUtf8();
        // The names have to be usable as encodings for the text streams too.
        EXPECT_TRUE(core::isKnownEncoding(c.ansi) && core::isKnownEncoding(c.oem));
    }
    EXPECT_EQ(core::systemLocaleName(), u"en_US");
}

TEST(TextManager, LinesAreNumberedFromOneAndKeepTheirEnds) {
    core::TextManager text;
    text.setText(u"first\r\nsecond\nlast");
    // The last line counts although it has no line end.
    ASSERT_EQ(text.getLineCount(), 3u);
    core::WString line;
    EXPECT_TRUE(text.getLine(1, line));
    EXPECT_EQ(line, u"first\r\n");
    EXPECT_TRUE(text.getLine(2, line));
    EXPECT_EQ(line, u"second\n");
    EXPECT_TRUE(text.getLine(3, line));
    EXPECT_EQ(line, u"last");
    // Numbers outside 1 to the line count give false, and so does 0, as there is no line before
    // the first.
    EXPECT_FALSE(text.getLine(0, line));
    EXPECT_FALSE(text.getLine(4, line));
    text.setText(u"");
    // An empty text has no lines at all, not one empty line.
    EXPECT_EQ(text.getLineCount(), 0u);
}

}  // namespace
