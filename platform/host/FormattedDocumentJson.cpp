// The JSON form of formatted documents.
#include <nlohmann/json.hpp>

#include "PlatformServices.h"
#include "TextDocuments.h"
#include "core/Base64.h"
#include "core/Exception.h"

namespace host {

namespace {

using Json = nlohmann::json;

// 64 * 2^20 = 67108864 bytes, compared before parsing so that a larger text costs no parse.
constexpr std::size_t kMaxJsonSize = 64u << 20;
constexpr std::size_t kMaxParagraphs = 100000;
// The eight bytes every PNG file starts with. None is zero, so the view built from the literal
// holds them all.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

[[noreturn]] void refuse(const std::string& what) {
    throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, what.c_str());
}

// A misspelt member is refused instead of being silently dropped. The prefix `at` tells where, as
// in "paragraph 2: run 1: ".
void onlyMembers(const Json& object, std::initializer_list<std::string_view> names, const std::string& at) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (std::string_view name : names) known = known || key == name;
        if (!known) refuse(at + "the member \"" + key + "\" is unknown");
    }
}

// An absent member, null and false all mean false, which lets the writer leave false flags out.
bool flag(const Json& object, const char* name, const std::string& at) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return false;
    if (!it->is_boolean()) refuse(at + "\"" + name + "\" must be true or false");
    return it->get<bool>();
}

// "#RRGGBB".
std::uint32_t color(const Json& value, const std::string& at) {
    // A value that is no string becomes an empty text and fails the length test below. That test
    // also makes sure there are six digits for the three bytes.
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    std::uint8_t bytes[3];
    if (text.size() != 7 || text[0] != '#' || !core::from_hex(WString::fromAscii(text.substr(1)), bytes, 3))
        refuse(at + "a colour is \"#RRGGBB\"");
    // "#FF8000" gives 0xFF0000 | 0x8000 | 0x00 = 0xFF8000, the layout in which the HTML and PDF
    // writers take the colour apart.
    return (std::uint32_t(bytes[0]) << 16) | (std::uint32_t(bytes[1]) << 8) | bytes[2];
}

FormattedRun run(const Json& item, const std::string& at) {
    if (!item.is_object()) refuse(at + "a run must be a JSON object");
    onlyMembers(item, {"text", "bold", "italic", "color"}, at);
    const auto text = item.find("text");
    if (text == item.end() || !text->is_string()) refuse(at + "a run needs \"text\", a string");
    FormattedRun result;
    result.text = WString::fromUtf8(text->get_ref<const std::string&>());
    result.bold = flag(item, "bold", at);
    result.italic = flag(item, "italic", at);
    if (const auto it = item.find("color"); it != item.end() && !it->is_null()) result.color = color(*it, at);
    return result;
}

// A paragraph is either a picture or a list of runs, and the writers tell them apart by whether
// picture is empty. A paragraph with neither is valid and stands for an empty line.
FormattedParagraph paragraph(const Json& item, const std::string& at) {
    if (!item.is_object()) refuse(at + "a paragraph must be a JSON object");
    onlyMembers(item, {"runs", "heading", "picture"}, at);
    FormattedParagraph result;
    result.heading = flag(item, "heading", at);
    const auto picture = item.find("picture");
    const auto runs = item.find("runs");
    if (picture != item.end()) {
        // Even "runs": null is refused beside a picture, while "heading": false is accepted.
        if (runs != item.end() || result.heading) refuse(at + "a picture stands alone in its paragraph");
        std::optional<std::string> bytes;
        if (picture->is_string()) bytes = core::decode_base64(picture->get_ref<const std::string&>());
        // A null picture is refused too, as it yields no bytes. Only the signature is compared
        // here; the PDF layout skips a picture it cannot decode.
        if (!bytes || !bytes->starts_with(kPngSignature)) refuse(at + "\"picture\" must be the Base64 of a PNG picture");
        result.picture = std::move(*bytes);
        return result;
    }
    if (runs == item.end() || runs->is_null()) return result;
    if (!runs->is_array()) refuse(at + "\"runs\" must be an array of runs");
    for (const Json& entry : *runs)
        result.runs.push_back(run(entry, at + "run " + std::to_string(result.runs.size() + 1) + ": "));
    return result;
}

}  // namespace

FormattedDocumentModel readFormattedDocumentJson(std::string_view json) {
    if (json.size() > kMaxJsonSize) refuse("the document is larger than " + std::to_string(kMaxJsonSize) + " bytes");
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // turns into the same kind of refusal as the other faults.
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded()) refuse("the text is no JSON");
    if (!root.is_object()) refuse("a formatted document is a JSON object");
    onlyMembers(root, {"paragraphs"}, "");
    FormattedDocumentModel document;
    const auto paragraphs = root.find("paragraphs");
    // "{}" and a null list both give a document without paragraphs.
    if (paragraphs == root.end() || paragraphs->is_null()) return document;
    if (!paragraphs->is_array() || paragraphs->size() > kMaxParagraphs)
        refuse("\"paragraphs\" must be an array of at most " + std::to_string(kMaxParagraphs) + " paragraphs");
    for (const Json& item : *paragraphs)
        document.paragraphs.push_back(
            paragraph(item, "paragraph " + std::to_string(document.paragraphs.size() + 1) + ": "));
    return document;
}

// Writes the form the reader takes: a picture without runs or heading, and flags and colour just
// where they are set.
std::string writeFormattedDocumentJson(const FormattedDocumentModel& document) {
    Json paragraphs = Json::array();
    for (const FormattedParagraph& paragraph : document.paragraphs) {
        Json item = Json::object();
        if (!paragraph.picture.empty()) {
            item["picture"] = core::encode_base64(paragraph.picture);
        } else {
            Json runs = Json::array();
            for (const FormattedRun& run : paragraph.runs) {
                Json entry = {{"text", run.text.toUtf8()}};
                if (run.bold) entry["bold"] = true;
                if (run.italic) entry["italic"] = true;
                if (run.color) {
                    // The narrowing keeps the low byte of each shift: 0xFF8000 gives FF, 80 and
                    // 00.
                    const std::uint8_t bytes[3] = {std::uint8_t(*run.color >> 16), std::uint8_t(*run.color >> 8),
                                                   std::uint8_t(*run.color)};
                    entry["color"] = "#" + core::to_hex(bytes, 3).toUtf8();
                }
                runs.push_back(std::move(entry));
            }
            item["runs"] = std::move(runs);
            if (paragraph.heading) item["heading"] = true;
        }
        paragraphs.push_back(std::move(item));
    }
    // Written without indentation and with non-ASCII characters as UTF-8. The replace handler puts
    // U+FFFD for invalid UTF-8, where the default would throw and the document could not be
    // stored.
    return Json{{"paragraphs", std::move(paragraphs)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace host
