#include "core/Text.h"

#include "core/Exception.h"

namespace core {

OutputFileStream::OutputFileStream(IRandomAccessStream* stream, std::string_view encoding, bool, std::string_view lineSeparator)
    : stream_(stream), separator_(lineSeparator) {
    if (!stream_) throw IllegalArgumentException("core", __LINE__, __FILE__, "stream != nullptr");
    if (compareNoCase(encoding, std::string_view("utf-8")) != 0)
        throw IllegalArgumentException("core", __LINE__, __FILE__, "encoding == utf-8");
}

void OutputFileStream::write(const WString& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    const std::u16string_view view(text);
    auto flush = [&](std::size_t end) {
        if (end > start) out += WString(view.substr(start, end - start)).toUtf8();
    };
    for (std::size_t i = 0; i < view.size(); ++i) {
        const char16_t c = view[i];
        if (c != u'\n' && c != u'\r') {
            pendingCr_ = false;
            continue;
        }
        flush(i);
        start = i + 1;
        if (c == u'\n' && pendingCr_) {
            pendingCr_ = false;  // the LF of a CR LF already written
            continue;
        }
        out += separator_;
        pendingCr_ = c == u'\r';
    }
    flush(view.size());
    write_all(stream_.get(), out);
}

void TextManager::setText(const WString& text) {
    lines_.clear();
    const std::u16string_view view(text);
    std::size_t start = 0;
    while (start < view.size()) {
        std::size_t end = view.find(u'\n', start);
        end = end == std::u16string_view::npos ? view.size() : end + 1;
        lines_.emplace_back(view.substr(start, end - start));
        start = end;
    }
}

bool TextManager::getLine(std::size_t number, WString& line) const {
    if (number == 0 || number > lines_.size()) return false;
    line = lines_[number - 1];
    return true;
}

}  // namespace core
