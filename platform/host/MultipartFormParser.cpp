// The platform's reader of form uploads (multipart/form-data). The body is
// read in blocks through a window that never holds more than a block beyond
// the longest look-ahead (a delimiter, a part's header block); files go to
// unnamed temporary files and text fields stay in memory, each within its
// bound. Lines end in CRLF: a bare LF never ends a header line or a
// delimiter line.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Multipart.h"

namespace host {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kMaxBoundary = 70;  // the longest boundary multipart bodies allow
constexpr std::size_t kMaxPadding = 128;  // blanks between a delimiter and its line end

WString number(std::uint64_t value) { return core::toWString(value); }

[[noreturn]] void raise(std::int32_t code, std::string_view reasonKey, std::u16string_view reasonFallback,
                        std::initializer_list<std::u16string_view> arguments = {}) {
    const bool tooLarge = code == MultipartFormException::kTooLarge;
    const WString text = tooLarge ? platformText("IDS_MULTIPART_TOO_LARGE", u"The form data is larger than allowed: %s")
                                  : platformText("IDS_MULTIPART_MALFORMED", u"The form data cannot be read: %s");
    const WString reason = substitute(platformText(reasonKey, reasonFallback), arguments);
    throw MultipartFormException(code, substitute(text, {reason}));
}

[[noreturn]] void malformed(std::string_view reasonKey, std::u16string_view reasonFallback,
                            std::initializer_list<std::u16string_view> arguments = {}) {
    raise(MultipartFormException::kMalformed, reasonKey, reasonFallback, arguments);
}

[[noreturn]] void tooLarge(std::string_view reasonKey, std::u16string_view reasonFallback, std::uint64_t bound) {
    raise(MultipartFormException::kTooLarge, reasonKey, reasonFallback, {number(bound)});
}

[[noreturn]] void truncated() {
    malformed("IDS_MULTIPART_TRUNCATED", u"the body ends before its closing delimiter");
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// A header value as "type; name=value; name=\"quoted value\"": the type and
// the parameters, quoted values without their quotes and backslash escapes.
// Parameter names are tokens compared without regard to case; an empty
// parameter (";;", a final ";") is passed over.
struct HeaderValue {
    std::string_view type;
    std::vector<std::pair<std::string_view, std::string>> parameters;

    const std::string* parameter(std::string_view name) const {
        for (const auto& [n, v] : parameters)
            if (core::compareNoCase(n, name) == 0) return &v;
        return nullptr;
    }
};

// Nullopt when the text is no such value: an unterminated quote, a parameter
// without "=" or value, a name that is no token, a name given twice.
std::optional<HeaderValue> readHeaderValue(std::string_view text) {
    HeaderValue out;
    std::size_t i = text.find(';');
    out.type = trim(text.substr(0, i));
    if (out.type.empty()) return std::nullopt;
    while (i < text.size()) {
        ++i;  // past ';'
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i == text.size() || text[i] == ';') continue;
        const std::size_t equals = text.find_first_of("=;", i);
        if (equals == std::string_view::npos || text[equals] != '=') return std::nullopt;
        const std::string_view name = trim(text.substr(i, equals - i));
        if (!isToken(name) || out.parameter(name)) return std::nullopt;
        i = equals + 1;
        while (i < text.size() && isBlank(text[i])) ++i;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '"') break;
                if (text[i] == '\\' && ++i >= text.size()) return std::nullopt;
                value.push_back(text[i]);
            }
            ++i;  // past the closing quote
            while (i < text.size() && isBlank(text[i])) ++i;
            if (i < text.size() && text[i] != ';') return std::nullopt;
        } else {
            const std::size_t end = std::min(text.find(';', i), text.size());
            const std::string_view bare = trim(text.substr(i, end - i));
            if (bare.empty() || bare.find('"') != std::string_view::npos) return std::nullopt;
            value = bare;
            i = end;
        }
        out.parameters.emplace_back(name, std::move(value));
    }
    return out;
}

// The boundary of a multipart/form-data content type.
std::string boundaryOf(std::string_view contentType) {
    const std::optional<HeaderValue> value = readHeaderValue(contentType);
    if (!value || core::compareNoCase(value->type, std::string_view("multipart/form-data")) != 0)
        malformed("IDS_MULTIPART_NOT_FORM_DATA", u"the content type is not multipart/form-data");
    const std::string* boundary = value->parameter("boundary");
    if (!boundary || boundary->empty()) malformed("IDS_MULTIPART_NO_BOUNDARY", u"the content type names no boundary");
    const bool printable = std::all_of(boundary->begin(), boundary->end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (boundary->size() > kMaxBoundary || !printable || boundary->back() == ' ')
        malformed("IDS_MULTIPART_BAD_BOUNDARY",
                  u"the boundary is not one of 1 to 70 printable characters that ends in no blank");
    return *boundary;
}

// The file name of "filename*=UTF-8'language'percent-encoded" (the language
// is not read; escapes that are no "%XX" stand as they are).
WString extendedFileName(std::string_view value) {
    const std::size_t first = value.find('\'');
    const std::size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos || core::compareNoCase(value.substr(0, first), std::string_view("UTF-8")) != 0)
        malformed("IDS_MULTIPART_BAD_EXTENDED_NAME", u"a part's file name in UTF-8 (filename*) cannot be read");
    return WString::fromUtf8(core::url_decode_bytes(value.substr(second + 1), false));
}

// What the headers of a part say.
struct PartHeaders {
    bool disposition = false;
    bool hasContentType = false;
    WString name;
    std::optional<WString> fileName;
    WString contentType;
};

void readContentDisposition(std::string_view text, PartHeaders& part) {
    const std::optional<HeaderValue> value = readHeaderValue(text);
    if (!value) malformed("IDS_MULTIPART_BAD_HEADER", u"the header %s of a part cannot be read", {u"Content-Disposition"});
    if (core::compareNoCase(value->type, std::string_view("form-data")) != 0)
        malformed("IDS_MULTIPART_NOT_FORM_DATA_PART", u"a part is not form-data");
    const std::string* name = value->parameter("name");
    if (!name || name->empty()) malformed("IDS_MULTIPART_NO_NAME", u"a part has no name");
    part.name = WString::fromUtf8(*name);
    // The extended form wins over the plain one.
    if (const std::string* extended = value->parameter("filename*")) part.fileName = extendedFileName(*extended);
    else if (const std::string* plain = value->parameter("filename")) part.fileName = WString::fromUtf8(*plain);
}

// One header line "Name: value" of a part (without its CRLF).
void readHeaderLine(std::string_view line, PartHeaders& part) {
    const std::size_t colon = line.find(':');
    const std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? std::string_view() : trim(line.substr(colon + 1));
    // A line that starts with a blank (the folding of older mail) is no header line either.
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
    });
    if (!isToken(name) || control) malformed("IDS_MULTIPART_BAD_HEADER_LINE", u"a header line of a part cannot be read");
    const auto once = [&](bool& seen, std::u16string_view header) {
        if (seen) malformed("IDS_MULTIPART_HEADER_TWICE", u"a part gives the header %s twice", {header});
        seen = true;
    };
    if (core::compareNoCase(name, std::string_view("Content-Disposition")) == 0) {
        once(part.disposition, u"Content-Disposition");
        readContentDisposition(value, part);
    } else if (core::compareNoCase(name, std::string_view("Content-Type")) == 0) {
        once(part.hasContentType, u"Content-Type");
        part.contentType = WString::fromUtf8(value);
    }
}

// The bytes of the body from where they are consumed up to where they are
// read, with what stands before the body. The buffer keeps its size between
// blocks: it grows only to the longest window asked for and a block.
class BodyWindow {
public:
    BodyWindow(core::IRandomAccessStream* body, std::string_view prefix)
        : body_(body), buffer_(prefix.begin(), prefix.end()), end_(prefix.size()) {}

    std::string_view view() const { return {buffer_.data() + begin_, end_ - begin_}; }
    void consume(std::size_t count) { begin_ += count; }
    // Reads another block behind the window; false at the end of the body.
    bool readMore() {
        if (ended_) return false;
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        if (buffer_.size() < end_ + kBlockSize) buffer_.resize(end_ + kBlockSize);
        const std::size_t got = std::min(body_->read(buffer_.data() + end_, kBlockSize), kBlockSize);
        end_ += got;
        ended_ = got == 0;
        return !ended_;
    }
    // At least `count` bytes in the window; false when the body ends before.
    bool hold(std::size_t count) {
        while (view().size() < count)
            if (!readMore()) return false;
        return true;
    }

private:
    core::IRandomAccessStream* body_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_;
    bool ended_ = false;
};

// One reading of a body, step by step.
class FormReader {
public:
    FormReader(core::IRandomAccessStream* body, std::string_view boundary, const MultipartFormLimits& limits)
        // The first delimiter may open the body without a line end before it.
        : window_(body, "\r\n"), delimiter_("\r\n--" + std::string(boundary)), limits_(limits) {}

    MultipartFormData read() {
        enum class Step { Preamble, Headers, Content, Finished };
        Step step = Step::Preamble;
        while (step != Step::Finished) {
            switch (step) {
            case Step::Preamble:
                step = skipContent() == Delimiter::Close ? Step::Finished : Step::Headers;
                break;
            case Step::Headers:
                startPart(readHeaders());
                step = Step::Content;
                break;
            case Step::Content: {
                const Delimiter next = skipContent();
                finishPart();
                step = next == Delimiter::Close ? Step::Finished : Step::Headers;
                break;
            }
            case Step::Finished: break;
            }
        }
        // The epilogue after the closing delimiter is not read.
        return std::move(form_);
    }

private:
    enum class Delimiter { None, Next, Close };
    enum class Sink { Nothing, Field, File, DroppedFile };

    // Passes the content up to the next delimiter to the sink, and that
    // delimiter's line; the body must not end before.
    Delimiter skipContent() {
        for (;;) {
            const std::string_view view = window_.view();
            const std::size_t found = view.find(delimiter_);
            if (found == std::string_view::npos) {
                // A delimiter may begin in the last bytes: they wait for the next block.
                const std::size_t safe = view.size() - std::min(view.size(), delimiter_.size() - 1);
                take(view.substr(0, safe));
                window_.consume(safe);
                if (!window_.readMore()) truncated();
                continue;
            }
            take(view.substr(0, found));
            window_.consume(found);
            const Delimiter delimiter = delimiterLine();
            if (delimiter != Delimiter::None) return delimiter;
            // The boundary followed by something else belongs to the content.
            take(window_.view().substr(0, 1));
            window_.consume(1);
        }
    }

    // What the delimiter at the start of the window is: "--" after it closes
    // the body, blanks and CRLF start the next part (the line is consumed),
    // anything else makes it no delimiter.
    Delimiter delimiterLine() {
        const std::size_t length = delimiter_.size();
        if (!window_.hold(length + 2)) truncated();
        if (window_.view().substr(length, 2) == "--") return Delimiter::Close;
        for (std::size_t i = length;; ++i) {
            if (!window_.hold(i + 2)) truncated();
            const std::string_view view = window_.view();
            if (view[i] == '\r' && view[i + 1] == '\n') {
                window_.consume(i + 2);
                return Delimiter::Next;
            }
            if (!isBlank(view[i])) return Delimiter::None;
            if (i - length >= kMaxPadding)
                malformed("IDS_MULTIPART_BAD_DELIMITER_LINE", u"a delimiter line does not end with CRLF");
        }
    }

    PartHeaders readHeaders() {
        PartHeaders part;
        std::size_t blockBytes = 0;
        for (;;) {
            std::size_t end = window_.view().find("\r\n");
            while (end == std::string_view::npos) {
                if (blockBytes + window_.view().size() >= limits_.maxHeaderBytes) headersTooLong();
                if (!window_.readMore()) truncated();
                end = window_.view().find("\r\n");
            }
            blockBytes += end + 2;
            if (blockBytes > limits_.maxHeaderBytes) headersTooLong();
            const std::string_view line = window_.view().substr(0, end);
            if (line.empty()) {
                window_.consume(2);
                break;
            }
            if (line.find_first_of("\r\n") != std::string_view::npos)
                malformed("IDS_MULTIPART_BAD_HEADER_LINE", u"a header line of a part cannot be read");
            readHeaderLine(line, part);
            window_.consume(end + 2);
        }
        if (!part.disposition)
            malformed("IDS_MULTIPART_NO_DISPOSITION", u"a part has no header Content-Disposition");
        return part;
    }

    [[noreturn]] void headersTooLong() const {
        malformed("IDS_MULTIPART_HEADERS_TOO_LONG", u"the headers of a part are longer than %s bytes",
                  {number(limits_.maxHeaderBytes)});
    }

    void startPart(PartHeaders headers) {
        if (++parts_ > limits_.maxParts) tooLarge("IDS_MULTIPART_TOO_MANY_PARTS", u"more than %s parts", limits_.maxParts);
        part_ = std::move(headers);
        if (!part_.fileName) {
            sink_ = Sink::Field;
            field_.clear();
            countFields(part_.name.toUtf8().size());
        } else if (form_.files.count(part_.name)) {
            sink_ = Sink::DroppedFile;
        } else {
            if (form_.files.size() >= limits_.maxFiles)
                tooLarge("IDS_MULTIPART_TOO_MANY_FILES", u"more than %s files", limits_.maxFiles);
            sink_ = Sink::File;
            file_ = core::create_unnamed_temp_file();
        }
    }

    void finishPart() {
        if (sink_ == Sink::Field) {
            form_.fields.add(part_.name, WString::fromUtf8(field_));
        } else if (sink_ == Sink::File) {
            file_->flush();
            file_->seek(0);
            form_.files.emplace(part_.name,
                                MultipartFile{std::move(file_), std::move(*part_.fileName), std::move(part_.contentType)});
        }
        file_.reset();
        sink_ = Sink::Nothing;
    }

    void countFields(std::size_t bytes) {
        fieldsBytes_ += bytes;
        if (fieldsBytes_ > limits_.maxFieldsBytes)
            tooLarge("IDS_MULTIPART_FIELDS_TOO_LARGE", u"the fields are larger than %s bytes in all",
                     limits_.maxFieldsBytes);
    }

    void take(std::string_view bytes) {
        if (bytes.empty()) return;
        switch (sink_) {
        case Sink::Nothing: break;
        case Sink::Field:
            if (bytes.size() > limits_.maxFieldBytes - field_.size())
                tooLarge("IDS_MULTIPART_FIELD_TOO_LARGE", u"a field is larger than %s bytes", limits_.maxFieldBytes);
            countFields(bytes.size());
            field_.append(bytes);
            break;
        case Sink::File:
        case Sink::DroppedFile:
            if (bytes.size() > limits_.maxFileBytes - fileBytes_)
                tooLarge("IDS_MULTIPART_FILES_TOO_LARGE", u"the files are larger than %s bytes in all",
                         limits_.maxFileBytes);
            fileBytes_ += bytes.size();
            if (sink_ == Sink::File) file_->write(bytes.data(), bytes.size());
            break;
        }
    }

    BodyWindow window_;
    const std::string delimiter_;
    const MultipartFormLimits& limits_;
    MultipartFormData form_;
    PartHeaders part_;
    Sink sink_ = Sink::Nothing;
    std::string field_;
    ComPtr<core::IRandomAccessStream> file_;
    std::size_t parts_ = 0;
    std::size_t fieldsBytes_ = 0;
    std::uint64_t fileBytes_ = 0;
};

class MultipartFormParser final : public core::Counted<IMultipartFormParser> {
public:
    void parse(MultipartFormData& result, core::IRandomAccessStream* body, const NString& contentType,
               const MultipartFormLimits& limits) override {
        const std::string boundary = boundaryOf(contentType);
        if (!body) truncated();
        result = FormReader(body, boundary, limits).read();
    }
};

}  // namespace

ComPtr<IMultipartFormParser> createMultipartFormParser() {
    return core::makeObject<MultipartFormParser, IMultipartFormParser>();
}

}  // namespace host
