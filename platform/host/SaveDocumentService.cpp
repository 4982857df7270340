// The save-document service: the spreadsheet file format a file dialog's
// filter names, by the format's extension or another name of it, or by the
// first "*.<extension>" pattern in a longer filter text that names one.
#include <array>
#include <string_view>

#include "GreltDocuments.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Maps the text of a dialog filter to a spreadsheet format. The whole text is tried as a name
// first, then the piece after each "*." from left to right, until one names a format. The service
// is a thin wrapper that returns the result as a number.
constexpr std::array kFormats = {SheetFileFormat::Html, SheetFileFormat::Csv, SheetFileFormat::Text,
                                 SheetFileFormat::Xlsx, SheetFileFormat::Native};

// Names beside each format's extension.
struct OtherName {
    std::string_view name;
    SheetFileFormat format;
};
constexpr OtherName kOtherNames[] = {{"htm", SheetFileFormat::Html}, {"text", SheetFileFormat::Text}};

// Folds A to Z only; other letters must match exactly.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Only the text is folded, so the names compared with it have to be lower-case ASCII.
bool sameName(std::u16string_view text, std::string_view name) {
    if (text.size() != name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != static_cast<char16_t>(name[i])) return false;
    return true;
}

std::optional<SheetFileFormat> formatNamed(std::u16string_view text) {
    for (const SheetFileFormat format : kFormats)
        if (sameName(text, sheetFileExtension(format))) return format;
    for (const OtherName& other : kOtherNames)
        if (sameName(text, other.name)) return other.format;
    return std::nullopt;
}

bool extensionCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

class SaveDocumentService final : public core::Counted<ISaveDocumentService> {
public:
    std::int32_t filterFormat(const WString& selectedFilter) override {
        const std::optional<SheetFileFormat> format = sheetFileFormatOfFilter(selectedFilter);
        // 0 tells the caller that the filter names no format.
        return format ? static_cast<std::int32_t>(*format) : 0;
    }
};

}  // namespace

std::optional<SheetFileFormat> sheetFileFormatOfFilter(std::u16string_view filter) {
    if (const auto named = formatNamed(filter)) return named;
    // For "Sheets (*.foo;*.HTM)" the whole text matches nothing, "foo" matches nothing, and "HTM"
    // gives Html through the other names.
    for (std::size_t at = filter.find(u"*."); at != std::u16string_view::npos; at = filter.find(u"*.", at + 2)) {
        // The piece ends at the first character that is no ASCII letter or digit, such as ';' or
        // ')'.
        std::size_t end = at + 2;
        while (end < filter.size() && extensionCharacter(filter[end])) ++end;
        if (const auto named = formatNamed(filter.substr(at + 2, end - at - 2))) return named;
    }
    return std::nullopt;
}

core::Result createSaveDocumentService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<SaveDocumentService>(outer, iid, out);
}

}  // namespace host
