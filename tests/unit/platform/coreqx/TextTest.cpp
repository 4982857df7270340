// The platform's text output stream (encoding, line ends) and text manager (lines).
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "core/Streams.h"
#include "core/Text.h"

namespace {

std::string written(const std::vector<core::WString>& pieces) {
    auto stream = core::create_memory_stream();
    {
        core::OutputFileStream out(stream.get(), "UTF-8", true, core::kDefaultLineSeparator);
        for (const auto& piece : pieces) out.write(piece);
    }
    stream->seek(0);
    return core::read_all(stream.get());
}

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

TEST(OutputFileStream, OnlyUtf8IsKnown) {
    auto stream = core::create_memory_stream();
    EXPECT_THROW(core::OutputFileStream(stream.get(), "latin-1", true), core::IllegalArgumentException);
}

TEST(TextManager, LinesAreNumberedFromOneAndKeepTheirEnds) {
    core::TextManager text;
    text.setText(u"first\r\nsecond\nlast");
    ASSERT_EQ(text.getLineCount(), 3u);
    core::WString line;
    EXPECT_TRUE(text.getLine(1, line));
    EXPECT_EQ(line, u"first\r\n");
    EXPECT_TRUE(text.getLine(2, line));
    EXPECT_EQ(line, u"second\n");
    EXPECT_TRUE(text.getLine(3, line));
    EXPECT_EQ(line, u"last");
    EXPECT_FALSE(text.getLine(0, line));
    EXPECT_FALSE(text.getLine(4, line));
    text.setText(u"");
    EXPECT_EQ(text.getLineCount(), 0u);
}

}  // namespace
