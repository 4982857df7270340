// Texts of the platform: a text output stream over a byte stream, in an
// encoding and with a line separator, and a text manager that gives a text
// line by line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Streams.h"
#include "core/Strings.h"

namespace core {

// Writes texts into a stream in an encoding (only "utf-8" is known; another
// raises IllegalArgumentException), every line end (LF, CR LF or a lone CR)
// written as the separator. `flag` is kept for callers that pass it; the
// stand-in writes no byte-order mark either way.
class OutputFileStream {
public:
    OutputFileStream(IRandomAccessStream* stream, std::string_view encoding, bool flag,
                     std::string_view lineSeparator = kDefaultLineSeparator);
    OutputFileStream(const OutputFileStream&) = delete;
    OutputFileStream& operator=(const OutputFileStream&) = delete;

    void write(const WString& text);

private:
    ComPtr<IRandomAccessStream> stream_;
    std::string separator_;
    bool pendingCr_ = false;  // a CR was the last character written: an LF after it ends the same line
};

// A text split into lines, numbered from 1; each line keeps its line end.
class TextManager {
public:
    void setText(const WString& text);
    std::size_t getLineCount() const { return lines_.size(); }
    // The line with its end (LF, or CR LF); false when there is no such line (0 included).
    bool getLine(std::size_t number, WString& line) const;

private:
    std::vector<WString> lines_;
};

}  // namespace core
