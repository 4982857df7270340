// The platform's readers of data objects by media type: JSON alone
// ("application/json", parameters and letter case aside). A reader takes the
// stream's text from its current position, UTF-8 (a byte-order mark
// dropped), at most kMaxDataReaderTextSize bytes, and checks at once that it
// is one JSON value nested at most kMaxDataReaderNesting deep; anything else
// raises json::JSONReaderException before a reader is given out. The reader
// then answers the whole text for the data-object factory to build from.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "DataReaderServices.h"
#include "PlatformServices.h"
#include "host/Files.h"
#include "host/Login.h"

namespace host {

namespace {

constexpr std::string_view kJsonMediaType = "application/json";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Checks a text's syntax and nesting depth without building its values.
class SyntaxCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    // The parser's own text may quote part of the input: only the position is kept.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
        if (fault_.empty())
            fault_ = substitute(platformText("IDS_DATA_READER_MALFORMED", u"The JSON text is not valid at byte %s"),
                                {core::toWString(static_cast<std::uint64_t>(position))});
        return false;
    }

    const WString& fault() const { return fault_; }

private:
    bool open() {
        if (++depth_ <= kMaxDataReaderNesting) return true;
        fault_ = substitute(
            platformText("IDS_DATA_READER_TOO_DEEP", u"The JSON text nests objects and arrays deeper than %s levels"),
            {core::toWString(static_cast<std::uint64_t>(kMaxDataReaderNesting))});
        return false;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    WString fault_;
};

void checkJson(const std::string& text) {
    SyntaxCheck check;
    // Every refusal of the parser passes through the check, which words it.
    if (!nlohmann::json::sax_parse(text, &check)) throw json::JSONReaderException(check.fault());
}

// The stream's bytes from its current position, refused beyond the bound.
std::string readText(core::IRandomAccessStream* stream) {
    std::string text = core::read_at_most(stream, kMaxDataReaderTextSize);
    if (text.size() > kMaxDataReaderTextSize)
        throw json::JSONReaderException(
            substitute(platformText("IDS_DATA_READER_TOO_LARGE", u"The JSON text is larger than %s bytes"),
                       {core::toWString(static_cast<std::uint64_t>(kMaxDataReaderTextSize))}));
    if (std::string_view(text).starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    return text;
}

bool isUtf8(const NString& encoding) {
    const WString name = encoding.toWString().trimmed();
    return name.empty() || name.equalsNoCase(WString::fromAscii(kUtf8EncodingName)) || name.equalsNoCase(u"utf8");
}

class JsonDataObjectReader final : public core::Counted<IDataObjectReader> {
public:
    JsonDataObjectReader(ComPtr<IDataObjectFactory> factory, NString document)
        : factory_(std::move(factory)), document_(std::move(document)) {}
    ComPtr<IDataObjectFactory> getFactory() override { return factory_; }
    NString getDocument() override { return document_; }

private:
    ComPtr<IDataObjectFactory> factory_;
    NString document_;
};

class JsonReaderFactory final : public core::Counted<IDataReaderFactory> {
public:
    ComPtr<IDataObjectReader> openReader(core::IRandomAccessStream* stream, IDataObjectFactory* factory,
                                         const NString& encoding, std::int32_t) override {
        if (!stream) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "stream != nullptr");
        if (!isUtf8(encoding))
            throw json::JSONReaderException(substitute(
                platformText("IDS_DATA_READER_ENCODING", u"The data reader does not read texts in the encoding \"%s\""),
                {NString(encoding.substr(0, 64)).toWString()}));
        std::string text = readText(stream);
        checkJson(text);
        return core::makeObject<JsonDataObjectReader, IDataObjectReader>(ComPtr<IDataObjectFactory>(factory),
                                                                         NString(std::move(text)));
    }
};

class DataReaderService final : public core::Counted<IDataReaderService> {
public:
    ComPtr<IDataReaderFactory> getReaderFactory(const WString& mediaType) override {
        const WString type = WString(mediaType.substr(0, mediaType.find(u';'))).trimmed();
        if (!type.equalsNoCase(WString::fromAscii(kJsonMediaType))) return nullptr;
        return json_;
    }

private:
    ComPtr<IDataReaderFactory> json_ = core::makeObject<JsonReaderFactory, IDataReaderFactory>();
};

}  // namespace

ComPtr<IDataReaderService> createDataReaderService() {
    return core::makeObject<DataReaderService, IDataReaderService>();
}

}  // namespace host
